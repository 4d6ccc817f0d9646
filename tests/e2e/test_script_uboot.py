"""A script boots a U-Boot board (QEMU) into an image, as CI would, in one
command without a terminal: it waits for the `=>` prompt, types `loadb`,
sends the image by KERMIT, types `crc32` and compares the board's CRC-32
with the image's, exiting 0 only when they agree.  The board is then asked
again, by this test itself, whether its memory holds the image.  Skipped
(with the reason) when QEMU or U-Boot is missing or the board does not boot
in 30 s."""
import os
import random
import subprocess
import zlib

import uboot_board
from harness import VASTREL_BIN, check, run_cases, temp_dir

BINARY = os.path.abspath(VASTREL_BIN)
ADDRESS = uboot_board.LOAD_ADDRESS

SCRIPT = """
-- Boot the board's prompt, load the image by KERMIT, check its CRC-32.
local address, size, want = %#x, %d, '%08x'
send('\\r')
if not expect('=> ', 20) then log('no U-Boot prompt') exit(2) end
send(string.format('loadb %%#x 115200\\r', address))
expect('Ready for binary')
if not transfer('send', 'kermit', 'image.bin') then log('the load failed') exit(3) end
expect('=> ', 20)
send(string.format('crc32 %%#x %%#x\\r', address, size))
local crc = select(2, expect('==> (%%x+)%%s', 20))
log('board crc32 ' .. tostring(crc) .. ', image ' .. want)
if crc ~= want then exit(4) end
"""


def boot_load_and_check():
    board = uboot_board.boot_or_skip()
    try:
        work = temp_dir()
        data = bytes(random.Random(27).getrandbits(8) for _ in range(100000))
        with open(os.path.join(work, "image.bin"), "wb") as f:
            f.write(data)
        crc = zlib.crc32(data) & 0xFFFFFFFF
        with open(os.path.join(work, "boot.lua"), "w") as f:
            f.write(SCRIPT % (ADDRESS, len(data), crc))
        board.clear(len(data))
        board.release()
        r = subprocess.run([BINARY, "--script", "boot.lua", board.pty], cwd=work, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        err = r.stderr.decode(errors="replace")
        check(r.returncode == 0, "the script's status %d; stderr %r; stdout %r" %
              (r.returncode, err, r.stdout[-300:]))
        check(("board crc32 %08x" % crc) in err, "the script's log: %r" % err)
        check(b"Total Size" in r.stdout, "the board's words on standard output: %r" % r.stdout[-300:])
        check(board.holds(data), "the board's memory after the script")
    finally:
        board.close()


run_cases([("boot, KERMIT load and crc32 in one scripted command", boot_load_and_check)])
