#!/usr/bin/env python3
"""Benchmarks of Vastrel's ZMODEM beside lrzsz's sz -> rz and beside the
relay's own throughput for cat, on the project's line relay; figures and
ratios are printed, nothing is asserted.

    bench_zmodem.py [--size MIB] [--paced-size KIB] [--noise-size MIB]
                    [--latency MS] [--runs N] [--options-size MIB]
                    [--bare-size MIB] [--only speed|paced|noise|options|bare]

  speed  --size MiB (default 4) with 1 ms of latency: cat through the relay,
         sz -> rz, sz -> Vastrel and Vastrel -> rz, each timed from the
         start of the sending side until the file is whole at the receiver
         (the end of the session is checked, not timed: rz lingers there,
         and sz often flushes its last "OO" away, which the receiver then
         waits a second for)
  paced  a line paced at 960 bytes per second that holds at most 4 KiB, as
         a serial port's transmit buffer does (with no bound sz writes the
         whole file at once and gives up waiting for the answer to its end
         of file), --paced-size KiB (default 64): the payload rate as a share
         of the line (aim >= 97%), and the share of payload in what the
         sender put on the line, which no rate can pass (ZMODEM escapes 8
         of the 256 byte values)
  noise  1 in 10,000 bytes flipped, --noise-size MiB (default 1), the same
         seeds for every pair: the times beside sz -> rz (aim <= 1.0)
  options  lrzsz's options (sz -e, -8, -w 4096, -y, -r, -O into Vastrel; rz
         -e, -w 4096 from it), --options-size MiB (default 16) as in speed,
         each beside the lrzsz pair with the same option (aim <= 1.2)
  bare   the send on a bare exec:rz line (no relay), --bare-size MiB (default
         64), beside sz on a pty with rz on its other side: time and
         processor seconds (aim <= 1.0 both)
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, temp_dir, random_file, read, start_vastrel,  # noqa: E402
                      command, set_mode, answer, run_peer, stop, wait_any)
from faults_support import vastrel_pid  # noqa: E402

if not os.environ.get("VASTREL_BIN"):
    os.environ["VASTREL_BIN"] = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             "..", "..", "build", "vastrel")

# What the paced line holds: a serial port's transmit buffer.
PACED_BUFFER = 4096
# A receive counts as good only when sz also ends well, within this.
SZ_END = 90

RECEIVE_END = ["All files received", "File reception error", "cancelled", "Keep trying?"]
SEND_END = ["All files transmitted", "File transmission error", "cancelled", "Keep trying?"]


# Bytes the sending side put on the line in the last run (the larger of the
# relay's two directions).
last_wire = [0]


def note_wire(relay):
    counts = [int(word.split("=")[1]) for word in relay.stop().split() if word.startswith("bytes=")]
    last_wire[0] = max(counts) if counts else 0


def sz_ended_well(sz):
    try:
        return sz.wait(timeout=SZ_END) == 0
    except Exception:
        return False


def wait_whole(path, data, timeout, alive=None):
    """Until the file at path holds data; False when it cannot any more."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) == len(data):
            if read(path) == data:
                return True
        if alive is not None and alive.poll() is not None:
            return os.path.exists(path) and read(path) == data
        time.sleep(0.005)
    return False


def cat(source, relay_args):
    """The relay's own rate: cat writes the file in, cat reads it out."""
    out_dir = temp_dir("vastrel-bench-")
    out = os.path.join(out_dir, "out.bin")
    data = read(source)
    with Relay(**relay_args) as relay:
        reader = run_peer("cat > %s" % out, relay.a, out_dir)
        time.sleep(0.2)  # the reader's terminal set up before the first byte
        started = time.monotonic()
        writer = run_peer(["cat", source], relay.b, out_dir)
        good = wait_whole(out, data, 600)
        took = time.monotonic() - started
        stop(writer)
        stop(reader)
    return took, good


def lrzsz(source, relay_args, sz_opts=(), rz_opts=()):
    """sz -> rz: seconds until rz has the whole file."""
    out_dir = temp_dir("vastrel-bench-")
    data = read(source)
    with Relay(**relay_args) as relay:
        rz = run_peer(["rz", "-q", "-y"] + list(rz_opts), relay.a, out_dir)
        started = time.monotonic()
        sz = run_peer(["sz", "-q"] + list(sz_opts) + [source], relay.b, os.path.dirname(source))
        good = wait_whole(os.path.join(out_dir, os.path.basename(source)), data, 3600, rz)
        took = time.monotonic() - started
        good = good and sz_ended_well(sz)
        stop(sz)
        stop(rz)
        note_wire(relay)
    return took, good


def vastrel_receive(source, relay_args, sz_opts=()):
    """sz -> Vastrel (r): seconds from sz's start until the file is whole on
    disk, as for sz -> rz; good when the session then ends with "All files
    received" and sz's exit status 0."""
    target = temp_dir("vastrel-bench-")
    got = os.path.join(target, os.path.basename(source))
    data = read(source)
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "ZMODEM", True)
        command(s, "r", "Disk or directory")
        answer(s, "*")
        s.wait_for("Waiting for the sender", timeout=30)
        started = time.monotonic()
        sz = run_peer(["sz", "-q"] + list(sz_opts) + [source], relay.a, os.path.dirname(source))
        whole = wait_whole(got, data, 3600, sz)
        took = time.monotonic() - started
        end = wait_any(s, RECEIVE_END, timeout=120)
        ended = sz_ended_well(sz)
        stop(sz)
        command(s, "q")
        s.exit_code()
        note_wire(relay)
    return took, whole and ended and end == RECEIVE_END[0] and read(got) == data


def vastrel_send(source, relay_args, rz_opts=()):
    """Vastrel (t) -> rz: seconds from rz's start until it has the file."""
    peer_dir = temp_dir("vastrel-bench-")
    data = read(source)
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, os.path.dirname(source))
        set_mode(s, "ZMODEM", True)
        command(s, "t", "File(s) to send: ")
        answer(s, os.path.basename(source))
        s.wait_for("Waiting for the receiver", timeout=30)
        started = time.monotonic()
        rz = run_peer(["rz", "-q", "-y"] + list(rz_opts), relay.a, peer_dir)
        good = wait_whole(os.path.join(peer_dir, os.path.basename(source)), data, 3600, rz)
        took = time.monotonic() - started
        end = wait_any(s, SEND_END, timeout=120)
        stop(rz)
        command(s, "q")
        s.exit_code()
        note_wire(relay)
    return took, good and end == SEND_END[0]


def row(label, seconds, good, payload):
    print("  %-26s %8.2f s  %9.1f KiB/s  %s" % (label, seconds, payload / 1024.0 / seconds,
                                                 "equal" if good else "WRONG OR INCOMPLETE"))


def speed(args, files):
    size = int(args.size * 1048576)
    source = os.path.join(files, "speed.bin")
    random_file(source, size, 1)
    relay = {"latency": args.latency}
    print("speed: %d bytes, relay latency %.2f ms" % (size, args.latency))
    raw, raw_ok = cat(source, relay)
    row("cat through the relay", raw, raw_ok, size)
    base, base_ok = lrzsz(source, relay)
    row("sz -> rz", base, base_ok, size)
    rec, rec_ok = vastrel_receive(source, relay)
    row("sz -> Vastrel", rec, rec_ok, size)
    snd, snd_ok = vastrel_send(source, relay)
    row("Vastrel -> rz", snd, snd_ok, size)
    print("  time ratio beside sz -> rz: receive %.2f, send %.2f (aim <= 1.0)" %
          (rec / base, snd / base))
    print("  rate beside cat: receive %.0f%%, send %.0f%% (aim >= 90%%)" %
          (100 * raw / rec, 100 * raw / snd))


def paced(args, files):
    size = int(args.paced_size * 1024)
    source = os.path.join(files, "paced.bin")
    random_file(source, size, 2)
    relay = {"pace": 960, "latency": args.latency, "buffer": PACED_BUFFER}
    print("paced at 960 B/s, the line holding %d bytes: %d bytes" % (PACED_BUFFER, size))
    for label, run in (("sz -> rz", lrzsz), ("sz -> Vastrel", vastrel_receive),
                       ("Vastrel -> rz", vastrel_send)):
        took, good = run(source, relay)
        print("  %-26s %8.2f s  %5.1f%% of the line  (sent %d bytes: payload %.1f%%)  %s" %
              (label, took, 100.0 * size / took / 960, last_wire[0],
               100.0 * size / last_wire[0] if last_wire[0] else 0,
               "equal" if good else "WRONG OR INCOMPLETE"))


def noise(args, files):
    size = int(args.noise_size * 1048576)
    source = os.path.join(files, "noise.bin")
    random_file(source, size, 3)
    print("noise: 1 in 10,000 bytes flipped, %d bytes" % size)
    for seed in (31, 32):
        relay = {"flip": 0.0001, "seed": seed, "latency": args.latency}
        times = []
        for label, run in (("sz -> rz", lrzsz), ("sz -> Vastrel", vastrel_receive),
                           ("Vastrel -> rz", vastrel_send)):
            took, good = run(source, relay)
            times.append(took)
            row("%s, seed %d" % (label, seed), took, good, size)
        print("  time ratio beside sz -> rz, seed %d: receive %.2f, send %.2f (aim <= 1.0)" %
              (seed, times[1] / times[0], times[2] / times[0]))


# lrzsz's options people use (terminal servers, telnet paths, old habits).
SZ_OPTIONS = [["-e"], ["-8"], ["-w", "4096"], ["-y"], ["-r"], ["-O"]]
RZ_OPTIONS = [["-e"], ["-w", "4096"]]


def options(args, files):
    size = int(args.options_size * 1048576)
    source = os.path.join(files, "options.bin")
    random_file(source, size, 4)
    relay = {"latency": args.latency}
    print("options: %d bytes, relay latency %.2f ms; each row beside the lrzsz pair with the "
          "same option, timed to the file whole at the receiver (aim <= 1.2)" % (size, args.latency))
    def median(run):
        # A row takes a few tenths of a second: the median of three, taken
        # in turn with the peer's, evens out a loaded machine.
        results = [run() for _ in range(3)]
        return sorted(r[0] for r in results)[1], all(r[1] for r in results)

    for opts in SZ_OPTIONS:
        label = "sz %s" % " ".join(opts)
        base, base_ok = median(lambda: lrzsz(source, relay, sz_opts=opts))
        row("%s -> rz" % label, base, base_ok, size)
        ours, ours_ok = median(lambda: vastrel_receive(source, relay, sz_opts=opts))
        row("%s -> Vastrel" % label, ours, ours_ok, size)
        print("  time ratio beside %s -> rz: %.2f" % (label, ours / base))
    for opts in RZ_OPTIONS:
        label = "rz %s" % " ".join(opts)
        base, base_ok = median(lambda: lrzsz(source, relay, rz_opts=opts))
        row("sz -> %s" % label, base, base_ok, size)
        ours, ours_ok = median(lambda: vastrel_send(source, relay, rz_opts=opts))
        row("Vastrel -> %s" % label, ours, ours_ok, size)
        print("  time ratio beside sz -> %s: %.2f" % (label, ours / base))


def cpu_seconds(pid):
    """Processor seconds (user and system) a live process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sz_bare(source, peer_dir):
    """sz on the master side of a pty whose other side is rz, as an exec:
    line puts rz on a pty of Vastrel's: seconds until rz has the whole file,
    and sz's processor seconds for its whole session."""
    data = read(source)
    master, slave = os.openpty()
    rz = subprocess.Popen(["sh", "-c", "stty raw -echo; exec rz -q -y 2>/dev/null"], stdin=slave,
                          stdout=slave, stderr=subprocess.DEVNULL, cwd=peer_dir,
                          start_new_session=True)
    os.close(slave)
    time.sleep(0.2)  # rz's terminal set up and its ZRINIT on its way
    started = time.monotonic()
    sz = subprocess.Popen(["sz", "-q", source], stdin=master, stdout=master,
                          stderr=subprocess.DEVNULL)
    good = wait_whole(os.path.join(peer_dir, os.path.basename(source)), data, 600)
    took = time.monotonic() - started
    _, status, usage = os.wait4(sz.pid, 0)
    sz.returncode = status
    stop(rz)
    os.close(master)
    return took, usage.ru_utime + usage.ru_stime, good


def vastrel_bare(source, peer_dir):
    """Vastrel's t on VASTREL_LINE=exec:rz: seconds from the answer until rz
    has the whole file, and Vastrel's processor seconds from the answer to
    the end of the session."""
    data = read(source)
    with Session() as s:
        s.run_vastrel(line="exec:cd %s && exec rz -q -y 2>/dev/null" % peer_dir,
                      cwd=os.path.dirname(source))
        s.wait_for("File(s) to send: ", timeout=30)
        pid = vastrel_pid(s)
        before = cpu_seconds(pid)
        s.type(os.path.basename(source))
        started = time.monotonic()
        s.keys("Enter")
        good = wait_whole(os.path.join(peer_dir, os.path.basename(source)), data, 600)
        took = time.monotonic() - started
        end = wait_any(s, SEND_END, timeout=120)
        cpu = cpu_seconds(pid) - before
        command(s, "q")
        s.exit_code()
    return took, cpu, good and end == SEND_END[0]


def bare(args, files):
    size = int(args.bare_size * 1048576)
    source = os.path.join(files, "bare.bin")
    random_file(source, size, 5)
    print("bare exec: line to rz (no relay), %d bytes: seconds until rz has the file whole, "
          "processor seconds of the sender's whole session (aim <= 1.0 both)" % size)
    base, base_cpu, base_ok = sz_bare(source, temp_dir("vastrel-bench-"))
    print("  %-26s %8.2f s  %6.2f s cpu  %s" % ("sz -> rz on a pty", base, base_cpu,
                                               "equal" if base_ok else "WRONG OR INCOMPLETE"))
    ours, ours_cpu, ours_ok = vastrel_bare(source, temp_dir("vastrel-bench-"))
    print("  %-26s %8.2f s  %6.2f s cpu  %s" % ("Vastrel -> exec:rz", ours, ours_cpu,
                                               "equal" if ours_ok else "WRONG OR INCOMPLETE"))
    print("  ratio beside sz: time %.2f, processor %.2f" % (ours / base, ours_cpu / base_cpu))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=float, default=4)
    parser.add_argument("--paced-size", type=float, default=64)
    parser.add_argument("--noise-size", type=float, default=1)
    parser.add_argument("--latency", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--options-size", type=float, default=16)
    parser.add_argument("--bare-size", type=float, default=64)
    parser.add_argument("--only", choices=["speed", "paced", "noise", "options", "bare"])
    args = parser.parse_args()
    files = temp_dir("vastrel-bench-")
    for run in range(args.runs):
        if args.runs > 1:
            print("run %d of %d" % (run + 1, args.runs))
        for name, step in (("speed", speed), ("paced", paced), ("noise", noise),
                           ("options", options), ("bare", bare)):
            if args.only in (None, name):
                step(args, files)


if __name__ == "__main__":
    main()
