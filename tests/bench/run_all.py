#!/usr/bin/env python3
"""The benchmark suite in one run: builds vastrel in Release (build-release),
then measures it beside its peers in the same run and prints one table.

    python3 tests/bench/run_all.py [--size MIB] [--paced-size KIB] [--idle-seconds S]

Rows (the ratio is Vastrel's figure over the peer's; for times lower is
better, for rates higher is better):
  display      10 MiB by exec:cat until the last line shows, beside tmux alone;
               plain, in SGR colours, in UTF-8, with the short moves and looks
               of today's remotes, and a recorded nano session replayed
  vttest       screens of menus 1, 2, 3, 6 and 8 equal to tmux alone's, and of
               menus 7 (VT52) and 11 (ISO 6429 moves, colours, REP, SD, SU)
  XMODEM       receive from sx and send to rx -c, beside sx -> rx -c
  YMODEM       receive from sb and send to rb with 1K blocks, beside sb -> rb,
               through the relay and paced at 960 B/s; YMODEM-g (streamed)
               from sb and between two Vastrels, beside sb -> rb
  XMODEM-1K    send with the 1K choice to rx -c and receive from sx -k,
               beside sx -k -> rx -c
  ends         the end of a received file: 1 MiB of XMODEM-1K from sx -k
               beside rx -c (less rx's own second after EOT), and a YMODEM
               batch of 20 small files from sb beside rb
  send to rx   XMODEM-CRC send to rx -c through the relay with no latency,
               with 1 ms, and on an exec: line, each beside sx -> rx -c on
               the same line (sx on a pty's master for the exec: row)
  KERMIT       receive from kermit -s and send to kermit -r, beside
               kermit -s -> kermit -r (classic parameters); through socat's
               links to its ptys, from gkermit -s beside gkermit -> gkermit
  U-Boot       loads into a U-Boot board in QEMU (loadb, loadx, loady): Vastrel's
               KERMIT with its defaults beside C-Kermit with set prefixing all,
               XMODEM-CRC beside sx, YMODEM beside sb (bench_uboot.py)
  ZMODEM       receive from sz and send to rz, beside sz -> rz and beside cat
               through the same relay; paced at 960 B/s (64 KiB); 1 MiB under
               1 in 10,000 noise on two seeds, beside sz -> rz
  paced        a line paced at 960 B/s (9600 bit/s): payload rate as a share
               of the line, for both protocols, beside the peers
  idle CPU     the program on a quiet line, beside a tmux server with a quiet
               pane, over the same seconds: CPU share and wake-ups a second
               (context switches of every thread; aim < 2)
  ASCII send   --ascii-size KiB of Linux text to an echoing exec:cat, beside a
               plain writer on the same pty; through the relay at 960 B/s,
               beside C-Kermit TRANSMIT (aim >= 45% of the line); a silent
               remote's wait per character, beside the design's figure
  keyboard     a 64 KiB paste into exec:head -c, beside plain tmux (aim >= 0.9);
               a paste through the relay at 960 B/s (aim >= 95% of the line); key
               to echo on tmux's screen, median of 200 keys, beside plain tmux
               (aim <= 1.2x); key to echo 0, 2, 5, 10 and 200 ms after the
               remote's text, on a pty of the benchmark's own, beside tmux
               (aim <= 1.2x); Ctrl-C into a flood until the remote's SIGINT,
               beside tmux (aim <= 2x); W of 3,000 lines and Y of 400 entries
               (aim < 1 s)
  line gone    a serial port (socat pair) killed ten times: from the kill to
               "Line gone", median (aim < 1 s); CPU while waiting for the
               port to come back (aim < 1% of a core)
  peak memory  the largest resident set during a receive, beside the peer's

The figures come from the scripts beside this one (bench_display.py,
bench_xmodem.py, bench_kermit.py, bench_zmodem.py, idle_cpu.py); this file only runs them in
order and gathers what they return.
"""
import argparse
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
BUILD = os.path.join(ROOT, "build-release")
BINARY = os.path.join(BUILD, "vastrel")

# The scripts read the binary's path when they are imported.
os.environ["VASTREL_BIN"] = BINARY
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))


# The relay's delay per byte for the XMODEM rows, as bench_xmodem.py uses it:
# without one, rx's flush after each ACK can throw a fast sender's block away.
LATENCY = 1.0


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j%d" % (os.cpu_count() or 2), "--target",
                    "vastrel"], check=True, stdout=subprocess.DEVNULL)


class PeakMemory:
    """Samples VmHWM of the release vastrel and of this script's own child
    processes with the given names, keeping the largest seen per name."""

    def __init__(self, peers):
        self.peers = set(peers)
        self.peak = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _hwm(self, pid):
        try:
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def _who(self, pid):
        try:
            if os.readlink("/proc/%s/exe" % pid) == BINARY:
                return "vastrel"
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if name in self.peers and ppid == os.getpid():
                return name
        except (OSError, ValueError):
            pass
        return None

    def _run(self):
        while not self._stop.is_set():
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                who = self._who(pid)
                if who:
                    self.peak[who] = max(self.peak.get(who, 0), self._hwm(pid))
            time.sleep(0.05)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


class Table:
    def __init__(self):
        self.rows = []

    def add(self, what, ours, peer_name, peers, unit, ratio=None, note=""):
        self.rows.append((what, ours, peer_name, peers, unit, ratio, note))

    def show(self):
        head = ("measure", "Vastrel", "peer", "peer's", "unit", "ratio", "")
        cells = [head] + [(w, fmt(o), p, fmt(q), u, "-" if r is None else "%.2f" % r, n)
                          for w, o, p, q, u, r, n in self.rows]
        widths = [max(len(row[i]) for row in cells) for i in range(len(head))]
        for index, row in enumerate(cells):
            print("  ".join(c.ljust(widths[i]) if i in (0, 2, 4, 6) else c.rjust(widths[i])
                            for i, c in enumerate(row)).rstrip())
            if index == 0:
                print("  ".join("-" * w for w in widths))


def fmt(value):
    if value is None:
        return "failed"
    if isinstance(value, str):
        return value
    return "%.2f" % value if value < 100 else "%.0f" % value


def attempt(run, *args):
    """The measurement's result; a run that fails is tried once more, then
    shown as "failed"."""
    for _ in range(2):
        try:
            return run(*args)
        except Exception as e:  # a failed run is a row of the table, not the end of it
            print("  %s failed: %s" % (getattr(run, "__name__", "run"), str(e).split("\n")[0]))
    return None


def ratio(ours, peers):
    if ours is None or peers is None or peers == 0:
        return None
    return ours / peers


def display(table):
    import bench_display
    kinds = (("plain", ""), ("sgr", " in SGR colours"), ("utf8", " of UTF-8"),
             ("moves", " with CHA, REP, italic, colon colours"), ("nano", " replaying a nano session"))
    for kind, name in kinds:
        directory = bench_display.temp_dir("vastrel-bench-")
        path = bench_display.make_file(directory, kind)
        if path is None:
            continue  # no nano to record
        size = os.path.getsize(path)
        ours_key, ours, ours_ok = attempt(bench_display.time_vastrel, directory) or (None, None, False)
        peers_key, peers, peers_ok = attempt(bench_display.time_tmux, directory) or (None, None, False)
        note = "" if ours_ok and peers_ok else "LAST LINES WRONG"
        labels = (("from cat's start", ours, peers), ("from the key", ours_key, peers_key))
        for label, mine, theirs in labels[:2 if kind == "plain" else 1]:
            a = size / mine / 1e6 if mine else None
            b = size / theirs / 1e6 if theirs else None
            table.add("display 10 MiB" + name + ", " + label, a, "tmux", b, "MB/s", ratio(a, b), note)


def vttest(table):
    import bench_vttest
    result = attempt(bench_vttest.counts)
    if result:
        screens, text, looks, known = result
        table.add("vttest 1,2,3,6,8 screens equal in text", text, "screens", screens, "screens")
        table.add("vttest 1,2,3,6,8 screens equal with looks", looks, "screens", screens, "screens",
                  note="%d others: tmux departs from a VT102" % known)
    result = attempt(bench_vttest.counts, False, bench_vttest.walk_more)
    if result:
        screens, text, looks, known = result
        table.add("vttest 7,11 screens equal with looks", looks, "screens", screens, "screens",
                  note="%d others: tmux has no VT52 mode, HPR, VPR, CHT as a tab" % known)


def xmodem(table, size_mib, paced_kib, memory):
    import bench_xmodem as bx
    files = bx.temp_dir("vastrel-bench-")
    source = os.path.join(files, "SPEED.BIN")
    size = int(size_mib * 1048576)
    bx.random_file(source, size, 1)
    relay = {"latency": LATENCY}
    kib = size / 1024.0

    def rate(result):
        if result is None:
            return None
        took, good = result
        return kib / took if good else None

    with PeakMemory(["rx"]) as peers:
        pair = rate(attempt(bx.lrzsz, source, relay))
    with PeakMemory([]) as ours:
        receive = rate(attempt(bx.vastrel_receive, source, relay))
    send = rate(attempt(bx.vastrel_send, source, relay))
    label = "XMODEM-CRC %g MiB" % size_mib
    table.add(label + " receive", receive, "sx -> rx", pair, "KiB/s", ratio(receive, pair))
    table.add(label + " send", send, "sx -> rx", pair, "KiB/s", ratio(send, pair))
    memory.append(("peak memory, XMODEM receive", ours.peak.get("vastrel"), "rx",
                   peers.peak.get("rx")))

    source = os.path.join(files, "PACED.BIN")
    size = int(paced_kib * 1024)
    bx.random_file(source, size, 2)
    relay = {"pace": 960, "latency": LATENCY}

    def share(result):
        if result is None:
            return None
        took, good = result
        return 100.0 * size / took / 960.0 if good else None

    pair = share(attempt(bx.lrzsz, source, relay))
    receive = share(attempt(bx.vastrel_receive, source, relay))
    send = share(attempt(bx.vastrel_send, source, relay))
    label = "XMODEM 9600 bit/s %g KiB" % paced_kib
    table.add(label + " receive", receive, "sx -> rx", pair, "% of line", ratio(receive, pair))
    table.add(label + " send", send, "sx -> rx", pair, "% of line", ratio(send, pair))


def zmodem(table, size_mib, paced_kib, noise_mib):
    import bench_zmodem as bz
    files = bz.temp_dir("vastrel-bench-")
    source = os.path.join(files, "speed.bin")
    size = int(size_mib * 1048576)
    bz.random_file(source, size, 1)
    relay = {"latency": LATENCY}

    def seconds(result):
        return result[0] if result is not None and result[1] else None

    raw = seconds(attempt(bz.cat, source, relay))
    pair = seconds(attempt(bz.lrzsz, source, relay))
    receive = seconds(attempt(bz.vastrel_receive, source, relay))
    send = seconds(attempt(bz.vastrel_send, source, relay))
    label = "ZMODEM %g MiB" % size_mib
    table.add(label + " receive", receive, "sz -> rz", pair, "s", ratio(receive, pair),
              "aim <= 1.0")
    table.add(label + " send", send, "sz -> rz", pair, "s", ratio(send, pair), "aim <= 1.0")
    table.add(label + " receive", receive, "cat, raw relay", raw, "s", ratio(receive, raw),
              "aim <= 1.1")
    table.add(label + " send", send, "cat, raw relay", raw, "s", ratio(send, raw), "aim <= 1.1")

    source = os.path.join(files, "paced.bin")
    size = int(paced_kib * 1024)
    bz.random_file(source, size, 2)
    relay = {"pace": 960, "latency": LATENCY, "buffer": bz.PACED_BUFFER}

    def share(result):
        took = seconds(result)
        return 100.0 * size / took / 960.0 if took else None

    pair = share(attempt(bz.lrzsz, source, relay))
    receive = share(attempt(bz.vastrel_receive, source, relay))
    send = share(attempt(bz.vastrel_send, source, relay))
    label = "ZMODEM 9600 bit/s %g KiB" % paced_kib
    table.add(label + " receive", receive, "sz -> rz", pair, "% of line", ratio(receive, pair),
              "aim >= 97%")
    table.add(label + " send", send, "sz -> rz", pair, "% of line", ratio(send, pair),
              "aim >= 97%")

    source = os.path.join(files, "noise.bin")
    size = int(noise_mib * 1048576)
    bz.random_file(source, size, 3)
    for seed in (31, 32):
        relay = {"flip": 0.0001, "seed": seed, "latency": LATENCY}
        pair = seconds(attempt(bz.lrzsz, source, relay))
        receive = seconds(attempt(bz.vastrel_receive, source, relay))
        send = seconds(attempt(bz.vastrel_send, source, relay))
        label = "ZMODEM %g MiB, 1/10,000 noise, seed %d" % (noise_mib, seed)
        table.add(label + " receive", receive, "sz -> rz", pair, "s", ratio(receive, pair),
                  "aim <= 1.0")
        table.add(label + " send", send, "sz -> rz", pair, "s", ratio(send, pair), "aim <= 1.0")

    # lrzsz's options, each beside the lrzsz pair with the same option.
    source = os.path.join(files, "options.bin")
    size = 16 * 1048576
    bz.random_file(source, size, 4)
    relay = {"latency": LATENCY}
    for opts in bz.SZ_OPTIONS:
        pair = seconds(attempt(lambda: bz.lrzsz(source, relay, sz_opts=opts)))
        ours = seconds(attempt(lambda: bz.vastrel_receive(source, relay, sz_opts=opts)))
        table.add("ZMODEM 16 MiB receive from sz %s" % " ".join(opts), ours,
                  "sz %s -> rz" % " ".join(opts), pair, "s", ratio(ours, pair), "aim <= 1.2")
    for opts in bz.RZ_OPTIONS:
        pair = seconds(attempt(lambda: bz.lrzsz(source, relay, rz_opts=opts)))
        ours = seconds(attempt(lambda: bz.vastrel_send(source, relay, rz_opts=opts)))
        table.add("ZMODEM 16 MiB send to rz %s" % " ".join(opts), ours,
                  "sz -> rz %s" % " ".join(opts), pair, "s", ratio(ours, pair), "aim <= 1.2")

    # The send on a bare exec:rz line beside sz on a pty to rz: time to the
    # file whole at rz, and the sender's processor seconds.
    source = os.path.join(files, "bare.bin")
    bz.random_file(source, 64 * 1048576, 5)
    base = attempt(bz.sz_bare, source, bz.temp_dir("vastrel-bench-"))
    ours = attempt(bz.vastrel_bare, source, bz.temp_dir("vastrel-bench-"))
    base = base if base is not None and base[2] else (None, None)
    ours = ours if ours is not None and ours[2] else (None, None)
    table.add("ZMODEM 64 MiB send, bare exec:rz", ours[0], "sz on a pty to rz", base[0], "s",
              ratio(ours[0], base[0]), "aim <= 1.0")
    table.add("ZMODEM 64 MiB send, bare exec:rz", ours[1], "sz on a pty to rz", base[1], "cpu s",
              ratio(ours[1], base[1]), "aim <= 1.0")


def send_to_rx(table, size_mib):
    import bench_xmodem as bx
    files = bx.temp_dir("vastrel-bench-")
    for label, peer, ours, share in bx.send_lines():
        size = int(size_mib * share * 1048576)
        source = os.path.join(files, "SEND%d.BIN" % size)
        bx.random_file(source, size, 4)

        def rate(result):
            if result is None:
                return None
            took, good = result
            return size / 1024.0 / took if good else None

        pair = rate(attempt(peer, source))
        mine = rate(attempt(ours, source))
        table.add("XMODEM-CRC %g MiB send, %s" % (size_mib * share, label), mine, "sx -> rx",
                  pair, "KiB/s", ratio(mine, pair))


def xmodem_1k(table, size_mib):
    """XMODEM-1K: Vastrel with the 1K choice -> rx -c beside sx -k -> rx -c,
    through the relay with 1 ms of latency."""
    import bench_xmodem as bx
    files = bx.temp_dir("vastrel-bench-")
    source = os.path.join(files, "LONG.BIN")
    size = int(size_mib * 1048576)
    bx.random_file(source, size, 5)
    relay = {"latency": LATENCY}

    def rate(result):
        if result is None:
            return None
        took, good = result
        return size / 1024.0 / took if good else None

    pair = rate(attempt(bx.lrzsz, source, relay, True))
    send = rate(attempt(bx.vastrel_send, source, relay, True))
    receive = rate(attempt(bx.vastrel_receive, source, relay, True))
    table.add("XMODEM-1K %g MiB send" % size_mib, send, "sx -k -> rx", pair, "KiB/s",
              ratio(send, pair))
    table.add("XMODEM-1K %g MiB receive" % size_mib, receive, "sx -k -> rx", pair, "KiB/s",
              ratio(receive, pair))


def ymodem(table, size_mib, paced_kib):
    """YMODEM (1K blocks) receive from sb and send to rb beside sb -> rb,
    through the relay with 1 ms of latency; and on a line paced at 960 B/s."""
    import bench_xmodem as bx
    files = bx.temp_dir("vastrel-bench-")
    for label, size, relay, unit in (
            ("YMODEM-1K %g MiB" % size_mib, int(size_mib * 1048576), {"latency": LATENCY}, "KiB/s"),
            ("YMODEM-1K 9600 bit/s %g KiB" % paced_kib, int(paced_kib * 1024),
             {"pace": 960, "latency": LATENCY}, "% of line")):
        source = os.path.join(files, "Y%d.BIN" % size)
        bx.random_file(source, size, 6)

        def figure(result):
            if result is None or not result[1]:
                return None
            return size / 1024.0 / result[0] if unit == "KiB/s" else 100.0 * size / result[0] / 960.0

        pair = figure(attempt(bx.ymodem_lrzsz, source, relay))
        receive = figure(attempt(bx.ymodem_receive, source, relay))
        send = figure(attempt(bx.ymodem_send, source, relay))
        note = "aim >= 93%" if unit != "KiB/s" else ""
        table.add(label + " receive", receive, "sb -> rb", pair, unit, ratio(receive, pair), note)
        table.add(label + " send", send, "sb -> rb", pair, unit, ratio(send, pair), note)
        if unit == "KiB/s":
            # rb cannot ask with "G": the streamed rows stand beside sb -> rb.
            streamed = figure(attempt(bx.ymodem_receive, source, relay, True))
            both = figure(attempt(bx.ymodem_pair, source, relay, True))
            table.add("YMODEM-g %g MiB receive from sb" % size_mib, streamed, "sb -> rb", pair,
                      unit, ratio(streamed, pair))
            table.add("YMODEM-g %g MiB Vastrel -> Vastrel" % size_mib, both, "sb -> rb", pair,
                      unit, ratio(both, pair))


def ends(table):
    """The end of a received file: 1 MiB of XMODEM-1K beside rx (less its
    own second after EOT), and a YMODEM batch of 20 small files beside rb."""
    import bench_xmodem as bx
    result = attempt(bx.end_figures, bx.temp_dir("vastrel-bench-"), LATENCY)
    for label, mine, peer, base, note in result or []:
        table.add(label, mine, peer, base, "s", ratio(mine, base), note + "; aim <= 1.0")


def paced_relay(bk):
    """bench_kermit's relay with the line paced at 960 bytes per second."""
    class PacedRelay:
        def __init__(self, flip=0.0, seed=1):
            args = [sys.executable, bk.RELAY, "--seed", str(seed), "--pace", "960"]
            if flip:
                args += ["--flip", str(flip)]
            self.stats = os.path.join(bk.temp_dir("vastrel-bench-"), "stats")
            args += ["--stats", self.stats]
            self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
            self.a, self.b = self.proc.stdout.readline().split()

        close = bk.Relay.close
    return PacedRelay


def socat_link(bk):
    """A line joined by socat's two ptys with links to them (link=): the
    program opens the link, which must be taken for the pty it leads to."""
    class SocatLink:
        def __init__(self, flip=0.0, seed=1):
            directory = bk.temp_dir("vastrel-bench-")
            self.a, self.b = os.path.join(directory, "A"), os.path.join(directory, "B")
            self.proc = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + self.a,
                                          "pty,raw,echo=0,link=" + self.b],
                                         stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while not (os.path.exists(self.a) and os.path.exists(self.b)):
                if time.monotonic() > deadline:
                    raise RuntimeError("socat made no links")
                time.sleep(0.01)

        def close(self):
            self.proc.terminate()
            self.proc.wait()
            return ""
    return SocatLink


def kermit_link(table, size_mib):
    """A KERMIT receive from G-Kermit through socat links, beside G-Kermit ->
    G-Kermit on the same kind of line: both figures run from the sender's
    start, so both hold its own second before the send-init.  (A send row
    would not: the receiving G-Kermit is started before the timing.)"""
    import bench_kermit as bk
    data = os.urandom(int(size_mib * 1048576))
    kib = len(data) / 1024.0

    def rate(result):
        if result is None:
            return None
        took, outcome, _ = result
        return kib / took if took and outcome == "good" else None

    saved = bk.Relay
    bk.Relay = socat_link(bk)
    try:
        pair = rate(attempt(bk.kermit_pair, bk.GKERMIT, data))
        receive = rate(attempt(bk.vastrel_receive, bk.GKERMIT, data))
    finally:
        bk.Relay = saved
    table.add("KERMIT %g MiB, socat link receive" % size_mib, receive, "gkermit -> gkermit", pair,
              "KiB/s", ratio(receive, pair), "both with gkermit's start")


def kermit(table, size_mib, paced_kib, memory):
    import bench_kermit as bk
    script = os.path.join(bk.temp_dir("vastrel-bench-"), "classic.ksc")
    with open(script, "w") as f:
        f.write(bk.CLASSIC)
    data = os.urandom(int(size_mib * 1048576))
    kib = len(data) / 1024.0

    def rate(result):
        if result is None:
            return None
        took, outcome, _ = result
        return kib / took if took and outcome == "good" else None

    with PeakMemory(["kermit"]) as peers:
        pair = rate(attempt(bk.kermit_pair, script, data))
    with PeakMemory([]) as ours:
        receive = rate(attempt(bk.vastrel_receive, script, data))
    send = rate(attempt(bk.vastrel_send, script, data))
    label = "KERMIT %g MiB" % size_mib
    table.add(label + " receive", receive, "kermit -> kermit", pair, "KiB/s", ratio(receive, pair))
    table.add(label + " send", send, "kermit -> kermit", pair, "KiB/s", ratio(send, pair))
    memory.append(("peak memory, KERMIT receive", ours.peak.get("vastrel"), "kermit -r",
                   peers.peak.get("kermit")))

    data = os.urandom(int(paced_kib * 1024))
    plain = bk.Relay
    bk.Relay = paced_relay(bk)
    try:
        def share(result):
            if result is None:
                return None
            took, outcome, _ = result
            return 100.0 * len(data) / took / 960.0 if took and outcome == "good" else None
        pair = share(attempt(bk.kermit_pair, script, data))
        receive = share(attempt(bk.vastrel_receive, script, data))
        send = share(attempt(bk.vastrel_send, script, data))
    finally:
        bk.Relay = plain
    label = "KERMIT 9600 bit/s %g KiB" % paced_kib
    table.add(label + " receive", receive, "kermit -> kermit", pair, "% of line",
              ratio(receive, pair))
    table.add(label + " send", send, "kermit -> kermit", pair, "% of line", ratio(send, pair))


def kermit_today(table, size_mib):
    """KERMIT with each peer's defaults (long packets, windows or streaming,
    block check 3), the paced line and noise, beside the peers alone."""
    import bench_kermit as bk
    rows = attempt(bk.todays_link, size_mib, 1.0, 0.0001, 2) or []
    for name, ours, outcome, peer, theirs in rows:
        paced = "% of line" in name
        good = outcome == "good"
        if paced:
            table.add("KERMIT " + name.replace(" (% of line)", ""), ours if good else None, peer,
                      theirs, "% of line", ratio(ours, theirs), "aim >= 90%")
        else:
            table.add("KERMIT " + name, ours if good else None, peer, theirs, "s",
                      ratio(ours, theirs), "aim ratio <= 1.0")


def tmux_idle(seconds, result):
    """CPU share and wake-ups a second of a tmux server of its own with one quiet pane."""
    from harness import Session
    import idle_cpu
    with Session() as s:
        s.shell("sleep 100000")
        pid = int(s._tmux("display-message", "-p", "#{pid}").stdout)
        time.sleep(1.0)
        start_cpu, start_wakes, start = idle_cpu.cpu_seconds(pid), idle_cpu.wakeups(pid), time.time()
        time.sleep(seconds)
        elapsed = time.time() - start
        result.append(100.0 * (idle_cpu.cpu_seconds(pid) - start_cpu) / elapsed)
        result.append((idle_cpu.wakeups(pid) - start_wakes) / elapsed)


def idle(table, seconds):
    peer = []
    beside = threading.Thread(target=tmux_idle, args=(seconds, peer))
    beside.start()
    out = subprocess.run([sys.executable, os.path.join(HERE, "idle_cpu.py"), "--seconds",
                          str(seconds), "--bin", BINARY, "--no-tmux"], stdout=subprocess.PIPE,
                         text=True).stdout
    beside.join()
    found = re.search(r"idle CPU: ([0-9.]+)%", out)
    ours = float(found.group(1)) if found else None
    table.add("idle CPU, %g s" % seconds, ours, "tmux server", peer[0] if peer else None,
              "% of a core", ratio(ours, peer[0] if peer else None), "target < 1%")
    found = re.search(r"idle wake-ups: ([0-9.]+) a second", out)
    ours = float(found.group(1)) if found else None
    theirs = peer[1] if len(peer) > 1 else None
    table.add("idle wake-ups, %g s" % seconds, ours, "tmux server", theirs, "a second",
              ratio(ours, theirs), "aim < 2")


def ascii_send(table, size_kib):
    import bench_ascii as ba
    ours, peer = attempt(ba.echo, size_kib) or (None, None)
    table.add("ASCII send %g KiB to echoing cat" % size_kib, ours, "writer, no pacing", peer,
              "chars/s", ratio(ours, peer))
    ours, peer = attempt(ba.paced, size_kib) or (None, None)
    table.add("ASCII send 9600 bit/s %g KiB" % size_kib, ours, "kermit transmit", peer,
              "% of line", ratio(ours, peer), "aim >= 45%")
    ms = attempt(ba.silent, 30)
    table.add("ASCII send, silent remote", ms, "design's figure", float(ba.DESIGN_SILENT_MS),
              "ms a character", ratio(ms, ba.DESIGN_SILENT_MS), "aim within 10%")


def keyboard(table):
    import bench_keyboard as bkb
    ours, peer = attempt(bkb.paste) or (None, None)
    table.add("paste 64 KiB into head -c", ours, "tmux", peer, "B/s", ratio(ours, peer),
              "aim >= 0.9")
    share = attempt(bkb.paced, 16)
    table.add("paste 16 KiB at 9600 bit/s", share, "the line", 100.0, "% of line",
              ratio(share, 100.0), "aim >= 95%")
    ours, peer = attempt(bkb.echo, 200) or (None, None)
    table.add("key to echo, median of 200", ours, "tmux", peer, "ms", ratio(ours, peer),
              "aim <= 1.2x")
    for pause, (ours, peer) in (attempt(bkb.after, 100) or {}).items():
        table.add("key to echo %d ms after output, median" % pause, ours, "tmux", peer, "ms",
                  ratio(ours, peer), "aim <= 1.2x")
    ours, peer = attempt(bkb.flood) or (None, None)
    table.add("Ctrl-C into a flood to the remote, median of 10", ours, "tmux", peer, "ms",
              ratio(ours, peer), "aim <= 2x")
    w, y = attempt(bkb.listing) or (None, None)
    table.add("W of 3,000 lines", w, "aim", 1.0, "s", ratio(w, 1.0), "aim < 1 s")
    table.add("Y of 400 entries", y, "aim", 1.0, "s", ratio(y, 1.0), "aim < 1 s")


def uboot(table):
    import bench_uboot as bu
    import uboot_board
    try:
        found = bu.rows(kib=64, runs=3)
    except (uboot_board.BoardUnavailable, OSError) as e:
        print("  no U-Boot board: %s" % e)
        return
    except Exception as e:  # a failed run is a row of the table, not the end of it
        print("  U-Boot rows failed: %s" % str(e).split("\n")[0])
        return
    for what, ours, peer, theirs, note in found:
        table.add(what, ours, peer, theirs, "s", ratio(ours, theirs), note)


def line_gone(table):
    import bench_line as bl
    result = attempt(bl.run, BINARY, 10, 10.0)
    median, _, idle = result if result else (None, None, None)
    table.add("line gone to its message, median of 10", median, "aim", 1.0, "s",
              ratio(median, 1.0), "aim < 1 s")
    table.add("idle CPU waiting for the port", idle, "aim", 1.0, "% of a core",
              ratio(idle, 1.0), "aim < 1%")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=float, default=4, help="MiB for the speed rows")
    parser.add_argument("--paced-size", type=float, default=32, help="KiB for the paced rows")
    # sx loses blocks to rx's clearing on a pty of its own: 4 MiB would take
    # it many minutes there.
    parser.add_argument("--send-size", type=float, default=1, help="MiB for the send-to-rx rows")
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--ascii-size", type=float, default=64, help="KiB for the ASCII rows")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    print("building %s in Release ..." % BINARY)
    build()
    table = Table()
    memory = []
    for name, step in (("display", lambda: display(table)),
                       ("vttest", lambda: vttest(table)),
                       ("XMODEM", lambda: xmodem(table, args.size, args.paced_size, memory)),
                       ("send to rx", lambda: send_to_rx(table, args.send_size)),
                       ("XMODEM-1K", lambda: xmodem_1k(table, args.size)),
                       ("YMODEM", lambda: ymodem(table, args.size, 64)),
                       ("ends", lambda: ends(table)),
                       ("KERMIT", lambda: kermit(table, args.size, args.paced_size, memory)),
                       ("KERMIT today", lambda: kermit_today(table, args.size)),
                       ("KERMIT link", lambda: kermit_link(table, args.size)),
                       ("U-Boot", lambda: uboot(table)),
                       ("ZMODEM", lambda: zmodem(table, args.size, 64, 1)),
                       ("idle", lambda: idle(table, args.idle_seconds)),
                       ("ASCII", lambda: ascii_send(table, args.ascii_size)),
                       ("keyboard", lambda: keyboard(table)),
                       ("line gone", lambda: line_gone(table))):
        print("running %s ..." % name)
        step()
    for what, ours, peer_name, peers in memory:
        mib = lambda kb: None if not kb else kb / 1024.0  # noqa: E731
        table.add(what, mib(ours), peer_name, mib(peers), "MiB max RSS", ratio(ours, peers))
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    print()
    print("Vastrel benchmarks, %s, %d CPUs (%s)" % (time.strftime("%Y-%m-%d"), os.cpu_count(),
                                                     cpu))
    table.show()


if __name__ == "__main__":
    main()
