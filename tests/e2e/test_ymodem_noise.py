"""YMODEM under noise: through the line relay with 1 in 1,000 bytes damaged
(a flipped bit, or a byte lost), `sb` sends a 16 KiB file to Vastrel and
Vastrel sends it to `rb`.  Each run ends either with the file equal or with a
failure report: a wrong file is never reported good."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read,  # noqa: E402
                      start_vastrel, command, set_mode, answer, run_peer, stop, wait_any)

SIZE = 16384
ENDS = ["All files received", "All files transmitted", "File transmission error",
        "Can't", "Keep trying?"]
# rb clears its input just after each ACK it writes: a block that came back
# at once would be thrown away whenever a loaded machine pauses rb between
# the two, and each costs rb's five-second timeout (PEERS.md).  A real line's
# few milliseconds on each way keep the reply clear of that moment.
RB_LATENCY = 10
# A run takes about 40 s; under load well over a minute.
END_TIMEOUT = 180


def finish(session, end):
    """A run that came to "Keep trying?" is given up."""
    if end == "Keep trying?":
        session.type("n")


def receive(source, seed, flip, drop):
    target = temp_dir()
    with Relay(flip=flip, drop=drop, seed=seed) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "YMODEM", True)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        s.wait_for("Waiting for filename")
        sb = run_peer(["sb", "-q", os.path.basename(source)], relay.a, os.path.dirname(source))
        end = wait_any(s, ENDS, timeout=END_TIMEOUT)
        finish(s, end)
        stop(sb)
        s.quit()
    got = os.path.join(target, os.path.basename(source))
    if end == "All files received":
        check(os.path.exists(got) and read(got) == read(source),
              "seed %d: reported good, but the file is wrong" % seed)
    print("sb -> Vastrel, seed %d: %s%s" % (seed, end, ", file equal" if end.startswith("All") else ""))


def send(source, seed, flip, drop):
    target = temp_dir()
    with Relay(flip=flip, drop=drop, seed=seed, latency=RB_LATENCY) as relay, Session() as s:
        start_vastrel(s, relay.b, os.path.dirname(source))
        set_mode(s, "YMODEM", True)
        command(s, "t", "File(s) to send: ")
        answer(s, os.path.basename(source))
        s.wait_for("sending filename")
        rb = run_peer(["rb", "-q"], relay.a, target)
        end = wait_any(s, ENDS, timeout=END_TIMEOUT)
        finish(s, end)
        try:
            code = rb.wait(timeout=15)
        except subprocess.TimeoutExpired:
            code = stop(rb)
        s.quit()
    got = os.path.join(target, os.path.basename(source))
    if code == 0:
        check(os.path.exists(got) and read(got) == read(source),
              "seed %d: rb exited 0, but the file is wrong" % seed)
    if end == "All files transmitted":
        check(code == 0, "seed %d: reported sent, but rb exited with %r" % (seed, code))
    print("Vastrel -> rb, seed %d: %s, rb %r" % (seed, end, code))


def main():
    files = temp_dir()
    source = os.path.join(files, "NOISY.BIN")
    random_file(source, SIZE, 61)
    receive(source, 71, 0.001, 0.0)
    receive(source, 72, 0.0005, 0.0005)
    send(source, 73, 0.001, 0.0)
    print("PASS")


if __name__ == "__main__":
    main()
