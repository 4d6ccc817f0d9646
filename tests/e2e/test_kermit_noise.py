"""KERMIT with C-Kermit's defaults (long packets, a window of 30, block
check 3) on a noisy line: the project's line relay flips one bit in 10,000
and in 1,000 bytes (seeded), 64 KiB each way.  Streaming is turned off on
Vastrel's side, as on any line that damages data.  Both ways must arrive
whole at both rates: sending, the packet length follows the damage (a short
start, then about one sending in five hit); receiving, this side asks for at
most 1000 bytes and asks for each gap by number.  With block check 3 no run
may end with a wrong file reported good.  The received file is always
compared with the sent one."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import Relay, check, temp_dir, random_file, read, wait_any  # noqa: E402
from harness import Session  # noqa: E402
from faults_support import kermit_on  # noqa: E402
from test_kermit_ckermit import start  # noqa: E402

SIZE = 64 * 1024
GOOD = {"receive": "All Files Recieived", "send": "All Files Sent OK"}
FAILED = ["File Not Transferred", "Remote: ", "Keep trying?"]
ENV = {"VASTREL_KERMIT_STREAM": "off"}


def run(direction, source, flip, seed, timeout):
    """One transfer through the relay: (reported good, content equal, seconds, labels)."""
    here, there = temp_dir(), temp_dir()
    data = read(source)
    with Relay(flip=flip, seed=seed) as relay, Session() as s:
        s.run_vastrel(line=relay.b, cwd=here, env=ENV)
        s.wait_for("Type ESCape for Menu")
        start_mode(s)
        began = time.monotonic()
        if direction == "receive":
            with open(os.path.join(there, "noisy.bin"), "wb") as f:
                f.write(data)
            s.keys("Escape")
            s.wait_for("Command: ")
            s.type("r")
            s.wait_for("Disk or directory")
            s.type("*")
            s.keys("Enter")
            peer = kermit_on(relay.a, ["-s", "noisy.bin"], there)
            stored = os.path.join(here, "noisy.bin")
        else:
            with open(os.path.join(here, "noisy.bin"), "wb") as f:
                f.write(data)
            s.keys("Escape")
            s.wait_for("Command: ")
            s.type("t")
            s.wait_for("File(s) to send: ")
            s.type("noisy.bin")
            peer = kermit_on(relay.a, ["-r"], there)
            s.keys("Enter")
            stored = os.path.join(there, "noisy.bin")
        try:
            seen = wait_any(s, [GOOD[direction]] + FAILED, timeout)
        except Exception:
            seen = None
        took = time.monotonic() - began
        labels = s.rows()[2][60:78].strip()
        if peer.poll() is None:
            try:
                peer.wait(timeout=10)
            except Exception:
                peer.kill()
                peer.wait()
    got = read(stored) if os.path.exists(stored) else b""
    return seen == GOOD[direction], got == data, took, labels


def start_mode(s):
    s.keys("Escape")
    s.wait_for("Command: ")
    s.type("n")
    s.wait_for("K)ermit")
    s.type("k")
    s.wait_for("KERMIT")
    s.keys("Enter")


def main():
    source = os.path.join(temp_dir(), "NOISY.BIN")
    random_file(source, SIZE, 17)
    wrong = []
    for flip, seed in ((0.0001, 31), (0.001, 32), (0.001, 33)):
        for direction in ("receive", "send"):
            good, equal, took, labels = run(direction, source, flip, seed, 90)
            print("1 in %d, %s, seed %d: %s, content %s, %.1f s, link %s" %
                  (round(1 / flip), direction, seed, "reported good" if good else "not good",
                   "equal" if equal else "different", took, labels))
            check("c3" in labels and "w30" in labels, "long packets in a window with block "
                  "check 3 not in force: %r" % labels)
            check(int(labels.strip("(").split()[0]) > 94, "no long packets: %r" % labels)
            if good and not equal:
                wrong.append((flip, direction))
            check(good and equal, "%s at 1 in %d did not arrive whole" %
                  (direction, round(1 / flip)))
    check(not wrong, "wrong files reported good: %r" % wrong)
    print("PASS")


if __name__ == "__main__":
    main()
