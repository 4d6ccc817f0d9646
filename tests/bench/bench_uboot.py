#!/usr/bin/env python3
"""Benchmark: loads into a U-Boot board in QEMU (tests/e2e/uboot_board.py),
Vastrel beside the peer on the same board in the same run.

    python3 tests/bench/bench_uboot.py [--kib K] [--runs N]

Rows (seconds, median of --runs; the ratio is Vastrel's over the peer's):
  KERMIT  `loadb`: Vastrel with its defaults beside C-Kermit with
          `set prefixing all` (with its defaults C-Kermit fails on the board)
  XMODEM  `loadx`: Vastrel's XMODEM-CRC beside sx (128-byte blocks both)
  YMODEM  `loady`: Vastrel's YMODEM (1K blocks) beside sb

Vastrel's time runs from the Enter on the file name to its window's final
message; the peer's from its start to its exit, less the time the program
takes to start and stop with nothing to do (measured here, a fixed delay
of its own), so both hold the protocol's own start and end.  Each load is
checked by the board's CRC-32 of its memory."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
os.environ.setdefault("VASTREL_BIN", os.path.join(HERE, "..", "..", "build", "vastrel"))
import uboot_board  # noqa: E402
from harness import Session, command, temp_dir  # noqa: E402
from xfer_e2e import set_mode  # noqa: E402

ADDRESS = uboot_board.LOAD_ADDRESS
LOADERS = {"KERMIT": "loadb %#x 115200" % ADDRESS, "XMODEM": "loadx %#x" % ADDRESS,
           "YMODEM": "loady %#x" % ADDRESS}
READY = {"KERMIT": b"Ready for binary (kermit) download", "XMODEM": b"Ready for binary (xmodem)",
         "YMODEM": b"Ready for binary (ymodem)"}
ENDS = {"KERMIT": "All Files Sent OK", "XMODEM": "file transfer complete",
        "YMODEM": "All files transmitted"}


def payload(kind, size):
    rng = random.Random(size)
    if kind == "text":
        line = b"setenv bootargs console=ttyAMA0,115200 root=/dev/mmcblk0p2 rw\n"
        return (line * (size // len(line) + 1))[:size]
    return bytes(rng.getrandbits(8) for _ in range(size))


def peer_command(protocol, path, line):
    if protocol == "KERMIT":
        script = os.path.join(os.path.dirname(path), "send.ksc")
        with open(script, "w") as f:
            f.write("set line %s\nset speed 115200\nset carrier-watch off\nset flow none\n"
                    "set file type binary\nset prefixing all\nsend /binary %s\nquit\n" % (line, path))
        return ["kermit", script, "-Y", "-q"], None
    if protocol == "XMODEM":
        return ["sx", "-q", path], line
    return ["sb", "-q", path], line


def idle_command(protocol):
    """The peer started and stopped with nothing to do."""
    if protocol == "KERMIT":
        return ["kermit", "-Y", "-q", "-C", "quit"]
    return ["sx" if protocol == "XMODEM" else "sb", "--version"]


def timed(argv, line=None):
    began = time.monotonic()
    if line is None:
        result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=600)
    else:
        with open(line, "r+b", buffering=0) as tty:
            result = subprocess.run(argv, stdin=tty, stdout=tty, stderr=subprocess.DEVNULL,
                                    timeout=600)
    return time.monotonic() - began, result.returncode


def start_cost(protocol, runs=5):
    return statistics.median(timed(idle_command(protocol))[0] for _ in range(runs))


def peer_load(board, protocol, path, data):
    board.clear(len(data))
    board.write(LOADERS[protocol].encode() + b"\r")
    deadline = time.monotonic() + 10
    board.seen = b""
    while READY[protocol] not in board.seen:
        if time.monotonic() > deadline:
            raise RuntimeError("the board did not get ready: %r" % board.seen[-200:])
        board._read(0.1)
    board.release()
    argv, line = peer_command(protocol, path, board.pty)
    took, code = timed(argv, line)
    board.wait_prompt(timeout=20, poke=True)
    if code != 0 or not board.holds(data):
        raise RuntimeError("%s: exit %d, the board's copy wrong (%r)" %
                           (argv[0], code, board.seen[-300:]))
    return took


def vastrel_load(board, protocol, directory, name, data):
    board.clear(len(data))
    board.release()
    with Session() as s:
        s.run_vastrel(line=board.pty, cwd=directory)
        s.wait_for("Type ESCape for Menu")
        if protocol == "KERMIT":
            command(s, "n", "K)ermit")
            s.type("k")
            s.wait_for("KERMIT")
            s.keys("Enter")
        else:
            set_mode(s, protocol, crc=True, long_blocks=protocol == "YMODEM")
        s.shell(LOADERS[protocol])
        s.wait_for(READY[protocol].decode(), timeout=10)
        command(s, "t", "ile")
        began = time.monotonic()
        s.type(name)
        s.keys("Enter")
        s.wait_for(ENDS[protocol], timeout=600)
        took = time.monotonic() - began
        s.quit()
    board.wait_prompt(timeout=20, poke=True)
    if not board.holds(data):
        raise RuntimeError("Vastrel %s: the board's copy is wrong" % protocol)
    return took


PEERS = {"KERMIT": "C-Kermit prefixing all", "XMODEM": "sx", "YMODEM": "sb"}


def rows(kib=64, runs=3, protocols=("KERMIT", "XMODEM", "YMODEM"), shapes=("random", "text")):
    """[(what, vastrel seconds, peer name, peer seconds, note)]."""
    board = uboot_board.Board().start()
    out = []
    try:
        directory = temp_dir("vastrel-bench-")
        for protocol in protocols:
            cost = start_cost(protocol)
            for kind in shapes if protocol == "KERMIT" else shapes[:1]:
                data = payload(kind, int(kib * 1024))
                name = "%s.bin" % kind
                path = os.path.join(directory, name)
                with open(path, "wb") as f:
                    f.write(data)
                ours, theirs = [], []
                for _ in range(runs):
                    ours.append(vastrel_load(board, protocol, directory, name, data))
                    theirs.append(peer_load(board, protocol, path, data) - cost)
                out.append(("U-Boot %s %g KiB %s" % (protocol, kib, kind),
                            statistics.median(ours), PEERS[protocol], statistics.median(theirs),
                            "peer less its start, %.2f s" % cost))
    finally:
        board.close()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kib", type=float, default=64)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=sorted(LOADERS), default=None)
    args = parser.parse_args()
    protocols = (args.only,) if args.only else ("KERMIT", "XMODEM", "YMODEM")
    try:
        found = rows(args.kib, args.runs, protocols)
    except uboot_board.BoardUnavailable as e:
        print("no U-Boot board: %s" % e)
        return
    for what, ours, peer, theirs, note in found:
        print("%-34s Vastrel %6.2f s  %-24s %6.2f s  ratio %.2f  (%s)" %
              (what, ours, peer, theirs, ours / theirs if theirs else float("nan"), note))


if __name__ == "__main__":
    main()
