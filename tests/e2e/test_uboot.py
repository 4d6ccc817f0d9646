"""Loads into a U-Boot board (QEMU) with Vastrel's defaults, driven in tmux
as a developer at the board's console would: `loadb` typed at the `=>`
prompt, then T and the file in KERMIT mode, then `crc32` typed at the
prompt to check the copy.  The same with `loadx` in XMODEM mode and `loady`
in YMODEM mode (only the mode chosen; check and block size as they come).

U-Boot's Kermit answers the send-init with long packets and no window, and
declines repeat counts with "N": the file must arrive exact whatever its
bytes (runs, text with line ends, every control character).  The board
reports the size it took and its CRC-32 of the memory, which must be the
file's.  A table of sizes and data shapes; one board and one Vastrel for
all of them.  Skipped (with the reason) when QEMU or U-Boot is missing or
the board does not boot in 30 s."""
import os
import random
import re
import time
import zlib

import uboot_board
from harness import command, Failure, Session, check, temp_dir, run_cases
from test_kermit_ckermit import start

ADDRESS = uboot_board.LOAD_ADDRESS
TIMEOUT = 60


def shape(kind, size, seed):
    rng = random.Random(seed)
    if kind == "zeros":
        return bytes(size)
    if kind == "text":
        words = [b"setenv", b"bootargs", b"console=ttyAMA0,115200", b"~#&", b"0x41000000"]
        out = bytearray()
        while len(out) < size:
            out += b" ".join(rng.choice(words) for _ in range(rng.randint(1, 9))) + b"\n"
        return bytes(out[:size])
    return bytes(rng.getrandbits(8) for _ in range(size))


CASES = [
    ("zeros", 65536),
    ("text", 65536),
    ("random", 65536),
    ("random", 1),
    ("text", 4093),
    # Every byte value, then long runs of control characters and of the
    # prefixes themselves.
    ("all", 3 * 256 + 600),
    ("random", 300000),
]

# XMODEM and YMODEM: sizes by data shapes.  XMODEM's last block comes
# filled with SUB, which the board drops from the end; YMODEM's block 0
# gives the exact size.
BLOCK_CASES = [(protocol, kind, size) for protocol in ("XMODEM", "YMODEM")
               for kind in ("zeros", "text", "random") for size in (65536, 1000)]
# Past what the KERMIT loads use; each case 128 KiB of its own.
BLOCK_ADDRESS = ADDRESS + 0x1000000
LOADERS = {"XMODEM": ("loadx", "xmodem", "x", "file transfer complete"),
           "YMODEM": ("loady", "ymodem", "y", "All files transmitted")}


def payload(kind, size, seed):
    if kind != "all":
        return shape(kind, size, seed)
    data = bytes(range(256)) * 3 + b"\x00" * 100 + b"\x01" * 100 + b"\r" * 100 + \
        b"#" * 100 + b"~" * 100 + b"&" * 100
    return data[:size]


def main():
    board = uboot_board.boot_or_skip()
    directory = temp_dir()
    try:
        board.release()
        with Session() as s:
            start(s, board.pty, directory)
            s.keys("Enter")
            s.wait_for("=>")

            def load(kind, size, seed):
                name = "%s%d.bin" % (kind, size)
                data = payload(kind, size, seed)
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(data)
                # What an earlier load left cannot pass for this one.
                s.shell("mw.b %#x 0xa5 %#x" % (ADDRESS, size))
                s.shell("loadb %#x 115200" % ADDRESS)
                s.wait_for("Ready for binary (kermit) download", timeout=10)
                command(s, "t", "File(s) to send: ")
                began = time.monotonic()
                s.type(name)
                s.keys("Enter")
                s.wait_for("All Files Sent OK", timeout=TIMEOUT)
                took = time.monotonic() - began
                screen = s.wait_for("= %d Bytes" % size, timeout=10)
                told = uboot_board.total_size(screen)
                check(told == size, "the board took %r bytes of %d" % (told, size))
                crc = zlib.crc32(data) & 0xFFFFFFFF
                s.shell("crc32 %#x %#x" % (ADDRESS, size))
                try:
                    s.wait_for("==> %08x" % crc, timeout=20)
                except Failure:
                    got = uboot_board.screen_crc(s.screen())
                    check(False, "board CRC %s, file %08x" %
                          ("none" if got is None else "%08x" % got, crc))
                print("  %s %d bytes in %.2f s" % (kind, size, took))

            def load_blocks(protocol, kind, size, seed):
                loader, label, letter, end = LOADERS[protocol]
                name = "%s%s%d.bin" % (label, kind, size)
                data = payload(kind, size, seed)
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(data)
                command(s, "n", "C)hksum/CRC")
                s.type(letter)
                s.wait_for("%s - " % protocol)
                s.keys("Enter")
                s.wait_gone("C)hksum/CRC")
                # An address of its own, so that the board's report of this
                # load is told from the earlier ones still on the screen.
                address = BLOCK_ADDRESS + seed * 0x20000
                s.shell("mw.b %#x 0xa5 %#x" % (address, size))
                s.shell("%s %#x" % (loader, address))
                s.wait_for("Ready for binary (%s) download" % label, timeout=10)
                command(s, "t", "ile")
                began = time.monotonic()
                s.type(name)
                s.keys("Enter")
                s.wait_for(end, timeout=TIMEOUT)
                took = time.monotonic() - began
                whole = size if protocol == "YMODEM" else len(data.rstrip(b"\x1a"))
                report = (r"download to 0x%08X at [^\n]*\n[^\n]*Total Size\s*=\s*0x[0-9a-fA-F]+\s*"
                          r"=\s*(\d+) Bytes" % address)
                screen = s.wait_for(report, timeout=20, regex=True)
                told = int(re.search(report, screen).group(1))
                check(told == whole, "the board took %r bytes of %d" % (told, whole))
                crc = zlib.crc32(data) & 0xFFFFFFFF
                s.shell("crc32 %#x %#x" % (address, size))
                try:
                    s.wait_for("==> %08x" % crc, timeout=20)
                except Failure:
                    got = uboot_board.screen_crc(s.screen())
                    check(False, "board CRC %s, file %08x" %
                          ("none" if got is None else "%08x" % got, crc))
                print("  %s %s %d bytes in %.2f s" % (protocol, kind, size, took))

            run_cases([("%s %d" % (kind, size), lambda k=kind, n=size, i=i: load(k, n, i))
                       for i, (kind, size) in enumerate(CASES)] +
                      [("%s %s %d" % (p, kind, size),
                        lambda p=p, k=kind, n=size, i=i: load_blocks(p, k, n, i))
                       for i, (p, kind, size) in enumerate(BLOCK_CASES)])
            s.quit()
    finally:
        board.close()


if __name__ == "__main__":
    main()
