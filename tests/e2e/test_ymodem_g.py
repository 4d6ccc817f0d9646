"""YMODEM-g beside lrzsz on an exec: line: Vastrel, set to stream with the
transfer mode's g key, asks `sb` with "G" and takes a batch of three files
(0 bytes, 1,000 bytes, 1 MiB of random bytes) with exact sizes, contents
and times.  A line log shows that Vastrel asked with "G" and sent no ACK
between the data blocks (only the ones for block 0 and EOT).

Through the line relay the same batch comes whole three times over: sb does
not wait for the ACK of the empty block 0 that closes a streamed batch and
discards it as it exits when the relay has not read it yet, so the batch
ends either with it or, after a few silent requests, without it; never at
"Keep trying?".  A byte the relay drops from the stream ends the file (the sender is
told to stop with CANs) and the batch at once with the failure report, the
file not reported good."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, check, temp_dir, random_file, read,  # noqa: E402
                      start_vastrel, command, answer, wait_any, set_streaming, run_peer, stop)

BATCH_ENDS = ["All files received", "Sender silent after its last file: batch ended"]

FILES = {"ZERO.BIN": 0, "ONE.TXT": 1000, "BIG.BIN": 1 << 20}


def make_files():
    source = temp_dir()
    for i, (name, size) in enumerate(sorted(FILES.items())):
        path = os.path.join(source, name)
        random_file(path, size, 70 + i)
        stamp = 1500000000 + 86400 * 300 * i + 3 * i
        os.utime(path, (stamp, stamp))
    return source


def check_files(source, target, names):
    for name in names:
        sent, got = os.path.join(source, name), os.path.join(target, name)
        check(os.path.exists(got), "%s did not arrive (%r)" % (name, os.listdir(target)))
        check(read(got) == read(sent), "%s differs from what was sent" % name)
        check(int(os.path.getmtime(got)) == int(os.path.getmtime(sent)), "%s: date differs" % name)


def through_relay(source, run):
    """sb -> Vastrel with "G" through the relay, sb started once Vastrel asks."""
    target = temp_dir()
    with Relay(latency=1) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_streaming(s)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        s.wait_for("Waiting for filename")
        sb = run_peer(["sb", "-q"] + sorted(FILES), relay.a, source)
        end = wait_any(s, BATCH_ENDS + ["Keep trying?", "Can't", "Streaming error"], timeout=90)
        check(end in BATCH_ENDS, "run %d: the batch ended with %r: %r" % (run, end, s.rows()[:5]))
        try:
            code = sb.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = stop(sb)
        s.quit()
    check(code == 0, "run %d: sb exited with %r" % (run, code))
    check_files(source, target, FILES)
    print("relay run %d: three files exact, ended with %r" % (run, end))


def stream_fault(source):
    """A byte dropped from the 1 MiB stream: sb is cancelled and the batch
    ends with the streaming error; the command prompt is back (quit works)."""
    target = temp_dir()
    with Relay(latency=1, drop=0.00002, seed=5) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_streaming(s)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        s.wait_for("Waiting for filename")
        sb = run_peer(["sb", "-q", "BIG.BIN"], relay.a, source)
        end = wait_any(s, ["Streaming error, transfer ended", "All files received", "Keep trying?",
                           "Can't", "Sender silent"], timeout=90)
        check(end == "Streaming error, transfer ended", "the faulty stream ended with %r" % end)
        # ESC q reaches the command prompt only when the batch is over: in a
        # wait for another block 0 the ESC would ask "Keep trying?".
        s.quit()
        stop(sb)  # sb has sent all and waits for the ACK of its EOT
        stats = relay.stop()
    got = os.path.join(target, "BIG.BIN")
    check(not os.path.exists(got) or read(got) != read(os.path.join(source, "BIG.BIN")),
          "the relay dropped bytes (%s) yet the file is whole" % stats.strip())
    print("stream fault (%s): the batch ended with the streaming error" % stats.split("\n")[0])


def main():
    source = make_files()
    for run in range(3):
        through_relay(source, run)
    stream_fault(source)
    target = temp_dir()
    log = os.path.join(temp_dir(), "asked")
    # What Vastrel sends reaches sb through tee, which keeps a copy.
    line = "exec:cd %s && stty raw -echo && tee %s | sb -q ZERO.BIN ONE.TXT BIG.BIN 2>/dev/null" % (source, log)
    with Session() as s:
        start_vastrel(s, line, target)
        set_streaming(s)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        end = wait_any(s, ["All files received", "Keep trying?", "Can't", "Streaming error"],
                       timeout=120)
        check(end == "All files received", "the batch ended with %r: %r" % (end, s.rows()[:8]))
        s.quit()
    check_files(source, target, FILES)
    asked = read(log)
    check(b"C" not in asked and asked.count(b"G") >= 4, "Vastrel asked with %r" % asked[:40])
    # Per file: ACK of block 0 and ACK of EOT; the closing block 0 is ACKed too.
    check(asked.count(b"\x06") <= 2 * len(FILES) + 1,
          "%d ACKs sent for a streamed batch: %r" % (asked.count(b"\x06"), asked[:60]))
    print("sb -> Vastrel with G: three files exact, no ACK per block")
    print("PASS")


if __name__ == "__main__":
    main()
