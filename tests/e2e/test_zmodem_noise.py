"""ZMODEM under damage on the relay (1 in 10,000 and 1 in 1,000 bytes
flipped, and bytes dropped), with sz, rz and a second Vastrel: every run
ends with the file equal or with a failure report, and a file reported good
is always equal."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, Failure, check, temp_dir, random_file, read,  # noqa: E402
                      start_vastrel, command, set_mode, answer, run_peer, stop, wait_any)
from harness import run_cases  # noqa: E402

RECEIVE_END = ["All files received", "File reception error", "cancelled", "Keep trying?"]
SEND_END = ["All files transmitted", "File transmission error", "cancelled", "Keep trying?"]
SIZE = 128 * 1024
SEND_SIZE = 64 * 1024
# A run still retrying after this long is given up with the cancel key: its
# report must then be a failure.
PATIENCE = 45


def source(size=SIZE):
    files = temp_dir()
    path = os.path.join(files, "noisy.bin")
    random_file(path, size, 21)
    return path


def outcome(s, ends):
    """The end the transfer reached, or the cancel key's after PATIENCE."""
    try:
        return wait_any(s, ends, PATIENCE)
    except Failure:
        s.keys("Escape")
        wait_any(s, ["Keep trying?"], 30)
        s.type("n")
        wait_any(s, ["cancelled"], 30)
        print("  (still retrying after %d s: cancelled)" % PATIENCE)
        return "cancelled"


def finish(s, end):
    """A transfer that stopped at the question is given up."""
    if end == "Keep trying?":
        s.type("n")
        wait_any(s, ["cancelled"], 30)
    command(s, "q")
    s.exit_code()


def judge(what, reported_good, path, sent):
    got = read(path) if os.path.exists(path) else b""
    if reported_good:
        check(got == sent, "%s: reported good, but %d bytes arrived that differ" % (what, len(got)))
    print("  %s: %s" % (what, "equal" if reported_good else "failure reported (%d bytes kept)" %
                        len(got)))


def receive_from_sz(damage):
    src = source()
    target = temp_dir()
    with Relay(latency=1, seed=5, **damage) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "ZMODEM", True)
        command(s, "r", "Disk or directory")
        answer(s, "*")
        s.wait_for("Waiting for the sender", timeout=30)
        sz = run_peer(["sz", "-q", os.path.basename(src)], relay.a, os.path.dirname(src))
        end = outcome(s, RECEIVE_END)
        stop(sz)
        finish(s, end)
    judge("sz -> Vastrel %r" % damage, end == RECEIVE_END[0], os.path.join(target, "noisy.bin"),
          read(src))


def send_to_rz(damage):
    src = source(SEND_SIZE)
    peer = temp_dir()
    with Relay(latency=1, seed=6, **damage) as relay, Session() as s:
        start_vastrel(s, relay.b, os.path.dirname(src))
        set_mode(s, "ZMODEM", True)
        command(s, "t", "File(s) to send: ")
        answer(s, "noisy.bin")
        s.wait_for("Waiting for the receiver", timeout=30)
        rz = run_peer(["rz", "-q", "-y"], relay.a, peer)
        end = outcome(s, SEND_END)
        try:
            code = rz.wait(timeout=20)
        except Exception:
            code = stop(rz)
        finish(s, end)
    got = os.path.join(peer, "noisy.bin")
    judge("Vastrel -> rz %r, rz %s" % (damage, code), code == 0, got, read(src))
    if end == SEND_END[0]:
        check(code == 0 and read(got) == read(src), "Vastrel reported a send good that rz lacks")


def two_vastrels(damage):
    src = source(SEND_SIZE)
    target = temp_dir()
    with Relay(latency=1, seed=7, **damage) as relay, Session() as a, Session() as b:
        start_vastrel(b, relay.b, target)
        start_vastrel(a, relay.a, os.path.dirname(src))
        set_mode(a, "ZMODEM", True)
        command(a, "t", "File(s) to send: ")
        answer(a, "noisy.bin")
        sent = outcome(a, SEND_END)
        got = outcome(b, RECEIVE_END)
        finish(a, sent)
        finish(b, got)
    judge("Vastrel -> Vastrel %r" % damage, got == RECEIVE_END[0],
          os.path.join(target, "noisy.bin"), read(src))
    if sent == SEND_END[0]:
        check(got == RECEIVE_END[0], "the sender reported good, the receiver did not")


def main():
    cases = []
    for damage in ({"flip": 0.0001}, {"flip": 0.001}, {"drop": 0.0005}):
        cases.append(("sz -> Vastrel %r" % damage, lambda d=damage: receive_from_sz(d)))
        cases.append(("Vastrel -> rz %r" % damage, lambda d=damage: send_to_rz(d)))
    for damage in ({"flip": 0.0001}, {"flip": 0.001}, {"drop": 0.0005}):
        cases.append(("Vastrel -> Vastrel %r" % damage, lambda d=damage: two_vastrels(d)))
    run_cases(cases)


if __name__ == "__main__":
    main()
