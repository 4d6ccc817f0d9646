#!/usr/bin/env python3
"""Benchmark: KERMIT transfers of Vastrel beside C-Kermit with the classic
parameters (94-character packets, window 1, block check 1, no streaming), on
the same kind of link in the same run: two pseudo-terminals joined by
tests/tools/line_relay.py.

    python3 tests/bench/bench_kermit.py [--size MiB] [--noise-runs N] [--skip-speed] [--flip RATE]
                                        [--todays-link] [--paced-runs N] [--paced-only]
                                        [--noise-only]

Speed: the time Vastrel takes to receive a file from `kermit -s` beside the
time `kermit -r` takes for the same file from `kermit -s`, and the same for
sending; the ratios are printed (aim: 1.0 or less).

Noise: 64 KiB files through the relay with one bit in 10,000 bytes flipped,
each run with its own seed, for Vastrel and for C-Kermit alike.  Every
received file is compared with the sent one; the runs that end in success
with different content are counted beside C-Kermit's.

Today's link (--todays-link): each peer's defaults through the relay with
1 ms latency, the line paced at 960 B/s beside C-Kermit -> C-Kermit with
windows (--paced-runs runs; --paced-only runs only these), and noise: 1 MiB
with one bit in 1/--flip bytes flipped, two seeds, Vastrel without
streaming each way beside C-Kermit -> C-Kermit with windows on the same
seeds (--noise-only runs only these, --noise-runs seeds).

Vastrel runs in tmux as a person would use it (tests/e2e/harness.py)."""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
os.environ.setdefault("VASTREL_BIN", os.path.join(HERE, "..", "..", "build", "vastrel"))
from harness import Session, temp_dir  # noqa: E402
from faults_support import kermit_on  # noqa: E402

RELAY = os.path.join(HERE, "..", "tools", "line_relay.py")
CLASSIC = """set block-check 1
set send packet-length 94
set receive packet-length 94
set window 1
set streaming off
set reliable off
set clear-channel off
"""


class Relay:
    # Milliseconds each byte takes through the relay (the rows of today's
    # link run with 1 ms, as a real line has some).
    latency = 0.0
    pace = 0  # bytes per second, 0 for none

    def __init__(self, flip=0.0, seed=1):
        args = [sys.executable, RELAY, "--seed", str(seed)]
        if flip:
            args += ["--flip", str(flip)]
        if Relay.latency:
            args += ["--latency", str(Relay.latency)]
        if Relay.pace:
            args += ["--pace", str(Relay.pace)]
        self.stats = os.path.join(temp_dir("vastrel-bench-"), "stats")
        args += ["--stats", self.stats]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.a, self.b = self.proc.stdout.readline().split()

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        try:
            with open(self.stats) as f:
                return f.read().strip().replace("\n", "; ")
        except OSError:
            return ""


def kermit(script, action, path, cwd):
    if script == GKERMIT:
        return gkermit_on(path, action.split(), cwd)
    return kermit_on(path, action.split(), cwd, script=script)


# Passed as the script: the peer is G-Kermit with its defaults.
GKERMIT = "gkermit"


def gkermit_on(path, action, cwd):
    """G-Kermit with the terminal at path as its line (standard input and output)."""
    def child():
        os.setsid()
        line = os.open(path, os.O_RDWR)
        os.dup2(line, 0)
        os.dup2(line, 1)
    extra = ["-w"] if "-r" in action else []
    return subprocess.Popen(["gkermit", "-q", "-i"] + extra + action, cwd=cwd, preexec_fn=child,
                            stderr=subprocess.DEVNULL)


def wait_screen(s, texts, timeout):
    """Polls the screen until one of texts shows; returns it, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        screen = s.screen()
        for t in texts:
            if t in screen:
                return t
        time.sleep(0.02)
    return None


def start_vastrel(s, line, cwd, env=None):
    s.run_vastrel(line=line, cwd=cwd, env=env)
    s.wait_for("Type ESCape for Menu")
    s.keys("Escape")
    s.wait_for("Command: ")
    s.type("n")
    s.wait_for("K)ermit")
    s.type("k")
    s.wait_for("KERMIT")
    s.keys("Enter")


def same(path, data):
    try:
        with open(path, "rb") as f:
            return f.read() == data
    except OSError:
        return False


FAILED_TEXTS = ["File Not Transferred", "Remote: "]


def vastrel_receive(script, data, flip=0.0, seed=1, timeout=600, env=None):
    """(seconds or None, outcome) for Vastrel receiving data from kermit -s."""
    src, dst = temp_dir("vastrel-bench-"), temp_dir("vastrel-bench-")
    with open(os.path.join(src, "big.bin"), "wb") as f:
        f.write(data)
    relay = Relay(flip, seed)
    with Session() as s:
        start_vastrel(s, relay.b, dst, env)
        s.keys("Escape")
        s.wait_for("Command: ")
        s.type("r")
        s.wait_for("Disk or directory")
        s.type("*")
        s.keys("Enter")
        s.wait_for("Receive Initialization")
        began = time.monotonic()
        peer = kermit(script, "-s big.bin", relay.a, src)
        seen = wait_screen(s, ["All Files Recieived"] + FAILED_TEXTS, timeout)
        took = time.monotonic() - began
        peer.kill()
        peer.wait()
        s.keys("Escape")
    stats = relay.close()
    ok = seen == "All Files Recieived"
    return (took if ok else None), outcome(ok, same(os.path.join(dst, "big.bin"), data)), stats


def vastrel_send(script, data, flip=0.0, seed=1, timeout=600, env=None):
    src, dst = temp_dir("vastrel-bench-"), temp_dir("vastrel-bench-")
    with open(os.path.join(src, "big.bin"), "wb") as f:
        f.write(data)
    relay = Relay(flip, seed)
    with Session() as s:
        start_vastrel(s, relay.b, src, env)
        s.keys("Escape")
        s.wait_for("Command: ")
        s.type("t")
        s.wait_for("File(s) to send: ")
        s.type("big.bin")
        # kermit -r gives up after some seconds alone: start it just before.
        peer = kermit(script, "-r", relay.a, dst)
        time.sleep(0.2)
        began = time.monotonic()
        s.keys("Enter")
        seen = wait_screen(s, ["All Files Sent OK"] + FAILED_TEXTS, timeout)
        took = time.monotonic() - began
    try:
        peer.wait(timeout=10)
    except subprocess.TimeoutExpired:
        peer.kill()
        peer.wait()
    stats = relay.close()
    ok = seen == "All Files Sent OK"
    return (took if ok else None), outcome(ok, same(os.path.join(dst, "big.bin"), data)), stats


def kermit_pair(script, data, flip=0.0, seed=1, timeout=600, env=None):
    """kermit -s to kermit -r through the relay: (seconds or None, outcome)."""
    src, dst = temp_dir("vastrel-bench-"), temp_dir("vastrel-bench-")
    with open(os.path.join(src, "big.bin"), "wb") as f:
        f.write(data)
    relay = Relay(flip, seed)
    receiver = kermit(script, "-r", relay.a, dst)
    time.sleep(0.2)
    began = time.monotonic()
    sender = kermit(script, "-s big.bin", relay.b, src)
    try:
        code = sender.wait(timeout=timeout)
        receiver.wait(timeout=10)
    except subprocess.TimeoutExpired:
        code = -1
        sender.kill()
        receiver.kill()
    took = time.monotonic() - began
    stats = relay.close()
    ok = code == 0 and receiver.returncode == 0
    return (took if ok else None), outcome(ok, same(os.path.join(dst, "big.bin"), data)), stats


def carried(stats):
    """Bytes of the busier direction in the relay's stats: the data's."""
    counts = [int(part.split("bytes=")[1].split()[0]) for part in stats.split(";") if "bytes=" in part]
    return max(counts) if counts else 0


def paced_rows(runs):
    """A line paced at 960 bytes per second (9600 bit/s), 64 KiB of random
    bytes: long packets in a window (no streaming on a line that may damage
    data), Vastrel beside C-Kermit -> C-Kermit with windows (streaming off
    on both sides) and, in the peer's name, the pair with its defaults
    (streaming).  Two measures of each run: the file's bytes as a share of
    what the line carries in the time (the prefixing of control characters
    bounds it), and the bytes that crossed the line as that share (the
    protocol's use of the line)."""
    rows = []
    data = os.urandom(64 * 1024)
    env = {"VASTREL_KERMIT_STREAM": "off"}
    scratch = temp_dir("vastrel-bench-")
    windows = os.path.join(scratch, "windows.ksc")
    with open(windows, "w") as f:
        f.write("set streaming off\n")
    payload = lambda t: 100.0 * len(data) / t / 960.0 if t else None  # noqa: E731
    wire = lambda t, stats: 100.0 * carried(stats) / t / 960.0 if t else None  # noqa: E731
    Relay.pace = 960
    try:
        for run in range(1, runs + 1):
            streamed, _, _ = kermit_pair(None, data)
            pair, pair_outcome, pair_stats = kermit_pair(windows, data)
            recv, recv_outcome, recv_stats = vastrel_receive(None, data, env=env)
            send, send_outcome, send_stats = vastrel_send(None, data, env=env)
            peer = "C-Kermit pair, windows (streams: %s)" % (
                "%.1f" % payload(streamed) if streamed else "-")
            if pair_outcome != "good":
                pair = None
            rows.append(("paced 960 B/s 64 KiB receive, run %d (%% of line)" % run,
                         payload(recv), recv_outcome, peer, payload(pair)))
            rows.append(("paced 960 B/s 64 KiB send, run %d (%% of line)" % run,
                         payload(send), send_outcome, peer, payload(pair)))
            rows.append(("paced 64 KiB receive, run %d, bytes on the line (%% of line)" % run,
                         wire(recv, recv_stats), recv_outcome, "C-Kermit pair, windows",
                         wire(pair, pair_stats)))
            rows.append(("paced 64 KiB send, run %d, bytes on the line (%% of line)" % run,
                         wire(send, send_stats), send_outcome, "C-Kermit pair, windows",
                         wire(pair, pair_stats)))
        # Text has few control characters to prefix, so the file's share of
        # the line is the protocol's own efficiency (random bytes are bound
        # by the prefixing, for C-Kermit as for Vastrel).
        text = text_payload(64 * 1024)
        pair, pair_outcome, _ = kermit_pair(windows, text)
        recv, recv_outcome, _ = vastrel_receive(None, text, env=env)
        send, send_outcome, _ = vastrel_send(None, text, env=env)
        share = lambda t: 100.0 * len(text) / t / 960.0 if t else None  # noqa: E731
        pair = pair if pair_outcome == "good" else None
        rows.append(("paced 960 B/s 64 KiB of text, receive (% of line)",
                     share(recv), recv_outcome, "C-Kermit pair, windows", share(pair)))
        rows.append(("paced 960 B/s 64 KiB of text, send (% of line)",
                     share(send), send_outcome, "C-Kermit pair, windows", share(pair)))
    finally:
        Relay.pace = 0
    return rows


def text_payload(size):
    """SIZE bytes of English text with line ends: the manual page, repeated."""
    with open(os.path.join(HERE, "..", "..", "docs", "man", "vastrel.1"), "rb") as f:
        words = f.read()
    return (words * (size // len(words) + 1))[:size]


def todays_link(size_mib, noise_mib, flip, runs, paced_runs=2):
    """Rows of the link beyond the classic exchange: (name, ours, outcome,
    peer name, the peer's) in seconds, for speed with each peer's defaults
    through the relay with 1 ms latency and for noise; in % of the line for
    the paced rows."""
    rows = []
    data = os.urandom(int(size_mib * (1 << 20)))
    Relay.latency = 1.0
    try:
        for peer, script in (("C-Kermit", None), ("G-Kermit", GKERMIT)):
            pair, _, _ = kermit_pair(script, data)
            recv, recv_outcome, _ = vastrel_receive(script, data)
            send, send_outcome, _ = vastrel_send(script, data)
            rows.append(("%s defaults %g MiB receive" % (peer, size_mib), recv, recv_outcome,
                         "%s -> %s" % (peer, peer), pair))
            rows.append(("%s defaults %g MiB send" % (peer, size_mib), send, send_outcome,
                         "%s -> %s" % (peer, peer), pair))
    finally:
        Relay.latency = 0.0
    rows += paced_rows(paced_runs)
    rows += noise_rows(noise_mib, flip, runs)
    return rows


# C-Kermit with its defaults but no streaming: long packets in a window of
# 30, block check 3, the link Vastrel uses on a line that damages data.
NOSTREAM = "set streaming off\n"


def noise_rows(noise_mib, flip, runs):
    """Noise through the relay (one bit flipped in 1/flip bytes), each seed
    alike for all: Vastrel without streaming receiving from and sending to
    C-Kermit, beside C-Kermit to C-Kermit on the same link (windows, no
    streaming; with its defaults it would stream, and a stream ends at the
    first damaged packet).  (name, seconds, outcome, peer, seconds)."""
    script = os.path.join(temp_dir("vastrel-bench-"), "nostream.ksc")
    with open(script, "w") as f:
        f.write(NOSTREAM)
    data = os.urandom(int(noise_mib * (1 << 20)))
    env = {"VASTREL_KERMIT_STREAM": "off"}
    rows = []
    for seed in range(1, runs + 1):
        pair, pair_outcome, _ = kermit_pair(script, data, flip=flip, seed=seed, timeout=300)
        recv, recv_outcome, _ = vastrel_receive(script, data, flip=flip, seed=seed, timeout=300,
                                                env=env)
        send, send_outcome, _ = vastrel_send(script, data, flip=flip, seed=seed, timeout=300, env=env)
        peer = "C-Kermit pair, windows: " + pair_outcome
        rows.append(("noise 1/%d %g MiB receive, seed %d" % (round(1 / flip), noise_mib, seed),
                     recv, recv_outcome, peer, pair))
        rows.append(("noise 1/%d %g MiB send, seed %d" % (round(1 / flip), noise_mib, seed),
                     send, send_outcome, peer, pair))
    return rows


def outcome(reported_ok, equal):
    if reported_ok and equal:
        return "good"
    if reported_ok:
        return "WRONG"  # success reported, content differs
    return "failed"


def show_rows(rows):
    for name, ours, result, peer, theirs in rows:
        print("  %-44s %s  %-8s %-26s %s  ratio %s" % (
            name, "%7.2f" % ours if ours else "      -", result, peer,
            "%7.2f" % theirs if theirs else "      -",
            "%.2f" % (ours / theirs) if ours and theirs else "-"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=float, default=4.0, help="MiB for the speed runs")
    parser.add_argument("--noise-runs", type=int, default=5)
    parser.add_argument("--skip-speed", action="store_true")
    parser.add_argument("--flip", type=float, default=0.0001, help="bit flips per byte under noise")
    parser.add_argument("--paced-runs", type=int, default=2,
                        help="runs of the paced rows of --todays-link")
    parser.add_argument("--paced-only", action="store_true",
                        help="only the paced rows of today's link")
    parser.add_argument("--noise-only", action="store_true",
                        help="only the noise rows of today's link (1 MiB, --noise-runs seeds)")
    parser.add_argument("--todays-link", action="store_true",
                        help="also the rows with each peer's defaults and the noise rows")
    args = parser.parse_args()
    scratch = temp_dir("vastrel-bench-")
    script = os.path.join(scratch, "classic.ksc")
    with open(script, "w") as f:
        f.write(CLASSIC)

    if args.noise_only:
        print("today's link under noise, 1 MiB, one bit flipped in %d bytes, each seed beside "
              "C-Kermit's:" % round(1 / args.flip))
        show_rows(noise_rows(1.0, args.flip, args.noise_runs))
        return

    if args.paced_only:
        print("today's link on a line paced at 960 B/s, each run beside C-Kermit's:")
        show_rows(paced_rows(args.paced_runs))
        return

    if not args.skip_speed:
        data = os.urandom(int(args.size * (1 << 20)))
        print("speed, %.1f MiB of random bytes, classic parameters, through the relay:" % args.size)
        pair, pair_outcome, _ = kermit_pair(script, data)
        recv, recv_outcome, _ = vastrel_receive(script, data)
        send, send_outcome, _ = vastrel_send(script, data)
        kib = len(data) / 1024.0

        def show(name, seconds, result):
            if seconds is None:
                print("  %-34s %s" % (name, result))
            else:
                print("  %-34s %7.2f s %8.0f KiB/s  %s" % (name, seconds, kib / seconds, result))

        show("kermit -s -> kermit -r", pair, pair_outcome)
        show("kermit -s -> Vastrel receive", recv, recv_outcome)
        show("Vastrel send -> kermit -r", send, send_outcome)
        if pair and recv:
            print("  ratio receive (Vastrel / C-Kermit): %.2f" % (recv / pair))
        if pair and send:
            print("  ratio send    (Vastrel / C-Kermit): %.2f" % (send / pair))

    if args.todays_link:
        print("today's link, each peer's defaults, relay with 1 ms latency:")
        show_rows(todays_link(args.size, 1.0, args.flip, 2, args.paced_runs))

    if args.noise_runs:
        data = os.urandom(64 * 1024)
        print("noise, 64 KiB, one bit flipped in %d bytes, %d runs each:" % (
            round(1 / args.flip), args.noise_runs))
        for name, fn in (("kermit -s -> kermit -r", kermit_pair),
                         ("kermit -s -> Vastrel receive", vastrel_receive),
                         ("Vastrel send -> kermit -r", vastrel_send)):
            results = []
            for seed in range(1, args.noise_runs + 1):
                seconds, result, stats = fn(script, data, flip=args.flip, seed=seed, timeout=300)
                results.append(result)
                print("    %-30s seed %d: %-6s %s  %s" % (
                    name, seed, result, "%.1f s" % seconds if seconds else "-", stats))
            print("  %-32s good %d, failed %d, wrong but reported good %d" % (
                name, results.count("good"), results.count("failed"), results.count("WRONG")))


if __name__ == "__main__":
    sys.stdout.reconfigure(line_buffering=True)
    main()
