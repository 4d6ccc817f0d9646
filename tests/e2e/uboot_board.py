"""A U-Boot board in QEMU for the end-to-end scripts and benchmarks: its
serial line is a pty that Vastrel (or a peer) opens as a serial port.

    board = uboot_board.boot_or_skip()   # prints SKIP and exits 0 if no board
    try:
        board.command("loadb 0x41000000 115200")   # or let Vastrel type it
        board.release()                     # the line is free for Vastrel
        ... Vastrel on board.pty ...
        crc = board.crc32(0x41000000, size) # the line taken back
    finally:
        board.close()

The board is the Debian packages qemu-system-arm and u-boot-qemu.  It boots
to its prompt "=>" in about two seconds; a board that has not done so in
30 s is given up (boot_or_skip then skips the script with the reason, since
a missing or broken emulator is not a fault of the program).  QEMU drops
what the board prints while nobody holds the pty open, so the board is
watched from the start and again whenever a command is given."""
import os
import re
import select
import shutil
import subprocess
import sys
import termios
import time
import tty
import zlib

QEMU = "qemu-system-arm"
BIOS = "/usr/lib/u-boot/qemu_arm/u-boot.bin"
PROMPT = b"=> "
BOOT_TIMEOUT = 30.0
# RAM begins at 0x40000000; loads go here.
LOAD_ADDRESS = 0x41000000


class BoardUnavailable(Exception):
    """The board could not be started or did not reach its prompt."""


class Board:
    def __init__(self, memory=256):
        self.memory = memory
        self.process = None
        self.pty = None
        self.fd = -1
        self.seen = b""   # everything read from the line while we held it

    # -- life --
    def start(self, timeout=BOOT_TIMEOUT):
        """Starts QEMU and waits for the prompt; raises BoardUnavailable."""
        if shutil.which(QEMU) is None:
            raise BoardUnavailable("%s is not installed (Debian qemu-system-arm)" % QEMU)
        if not os.path.exists(BIOS):
            raise BoardUnavailable("%s is missing (Debian u-boot-qemu)" % BIOS)
        self.process = subprocess.Popen(
            [QEMU, "-M", "virt", "-bios", BIOS, "-nographic", "-m", str(self.memory),
             "-serial", "pty", "-monitor", "none"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        said = b""
        while self.pty is None:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                self.close()
                raise BoardUnavailable("QEMU did not name its pty: %r" % said[-200:])
            ready, _, _ = select.select([self.process.stdout], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    continue
                said += chunk
                m = re.search(rb"char device redirected to (/dev/pts/\d+)", said)
                if m:
                    self.pty = m.group(1).decode()
        self._take()
        try:
            # A key stops the autoboot countdown; an Enter gives a fresh prompt.
            self.wait_prompt(timeout=max(1.0, deadline - time.monotonic()), poke=True)
        except BoardUnavailable:
            self.close()
            raise
        return self

    def close(self):
        """Kills the board."""
        self.release()
        if self.process is not None:
            if self.process.poll() is None:
                self.process.kill()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            if self.process.stdout is not None:
                self.process.stdout.close()
            self.process = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the line --
    def _take(self):
        if self.fd >= 0:
            return
        self.fd = os.open(self.pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def release(self):
        """Closes our end of the line so that another program can own it."""
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return b""
        try:
            chunk = os.read(self.fd, 65536)
        except (BlockingIOError, OSError):
            return b""
        self.seen += chunk
        return chunk

    def write(self, data):
        self._take()
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)

    def wait_prompt(self, timeout=10.0, poke=False, after=b""):
        """Reads until the board shows its prompt (after the text after, when
        given); returns what came before it."""
        self._take()
        deadline = time.monotonic() + timeout
        got = b""
        next_poke = time.monotonic()
        while True:
            # The prompt begins a line and nothing follows it ("==> " of
            # crc32 holds it too).
            if (got.endswith(b"\n" + PROMPT) or got == PROMPT) and after in got:
                return got[got.index(after):len(got) - len(PROMPT)]
            now = time.monotonic()
            if now > deadline:
                raise BoardUnavailable("no U-Boot prompt in %.0f s; the board said %r" %
                                       (timeout, got[-300:]))
            if poke and now >= next_poke:
                self.write(b"\r")
                next_poke = now + 1.0
            got += self._read(0.2)

    def command(self, text, timeout=30.0):
        """Types a command (our end holds the line) and returns its output,
        the echo left out."""
        self._take()
        while self._read(0.05):  # what was left on the line
            pass
        self.write(text.encode() + b"\r")
        # A prompt still on its way from before is not this command's end:
        # the board's echo of the command comes first.
        out = self.wait_prompt(timeout=timeout, after=text.encode())
        lines = out.replace(b"\r", b"").split(b"\n")
        if lines and lines[0].strip() == text.encode().strip():
            lines = lines[1:]
        return b"\n".join(lines).decode(errors="replace").strip()

    def crc32(self, address, size, timeout=60.0):
        """The board's CRC-32 of size bytes at address, as an integer."""
        out = self.command("crc32 %#x %#x" % (address, size), timeout=timeout)
        m = re.search(r"==>\s*([0-9a-fA-F]{8})", out)
        if not m:
            raise AssertionError("crc32 gave no result: %r" % out)
        return int(m.group(1), 16)

    def holds(self, data, address=LOAD_ADDRESS):
        """The board's memory at address holds data (by CRC-32)."""
        return self.crc32(address, len(data)) == zlib.crc32(data) & 0xFFFFFFFF

    def clear(self, size, address=LOAD_ADDRESS):
        """Fills size bytes at address with 0xA5, so that an old load cannot
        pass for a new one."""
        self.command("mw.b %#x 0xa5 %#x" % (address, size))


def screen_crc(screen):
    """The last crc32 result shown on a screen (Vastrel's terminal), or None."""
    found = re.findall(r"==>\s*([0-9a-fA-F]{8})", screen)
    return int(found[-1], 16) if found else None


def total_size(text):
    """The size U-Boot reports after a load ("## Total Size = 0x... = N Bytes")."""
    found = re.findall(r"Total Size\s*=\s*0x[0-9a-fA-F]+\s*=\s*(\d+) Bytes", text)
    return int(found[-1]) if found else None


def boot_or_skip(memory=256, timeout=BOOT_TIMEOUT):
    """A booted board; when none can be had, says why and ends the script
    as skipped (exit 0)."""
    try:
        return Board(memory).start(timeout)
    except (BoardUnavailable, OSError) as e:
        print("SKIP: no U-Boot board: %s" % e)
        sys.exit(0)


if __name__ == "__main__":
    # A quick look: boot, show the version, check a CRC of known memory.
    with boot_or_skip() as b:
        print("board on", b.pty)
        print(b.command("version"))
        b.clear(16)
        print("crc32 of 16 bytes of 0xa5:", "%08x" % b.crc32(LOAD_ADDRESS, 16),
              "expected %08x" % (zlib.crc32(b"\xa5" * 16) & 0xFFFFFFFF))
