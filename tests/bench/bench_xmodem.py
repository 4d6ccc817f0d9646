#!/usr/bin/env python3
"""Benchmarks of Vastrel's XMODEM beside lrzsz on the same pty link (the
project's line relay), printed as figures and ratios; nothing is asserted.

    bench_xmodem.py [--size MIB] [--paced-size KIB] [--noise-size KIB]
                    [--latency MS] [--only speed|paced|noise|send|ends]

  speed  the wall time to receive a --size MiB file (default 4) from sx,
         beside rx receiving it from sx, and to send it to rx -c, beside sx
         sending it to rx -c; ratio = Vastrel / lrzsz (aim <= 1.0)
  paced  on a line paced at 960 bytes per second (9600 bit/s), the payload
         rate of --paced-size KiB (default 64) as a fraction of 960 B/s,
         beside lrzsz's and the 128/133 bound of a CRC block (aim: within
         5% of lrzsz)
  send   the send to rx -c beside sx -> rx -c, through the relay with no
         latency, with 1 ms, and on a pty of its own (Vastrel on an exec:
         line running rx; sx on the master of a pty with rx on its slave):
         rx clears its input right after each answer, and a block that
         comes too soon is thrown away
  ends   the end of a received file: 1 MiB of XMODEM-1K from sx -k beside
         rx -c (whose figure holds its own 1 s wait after EOT), and a
         YMODEM batch of 20 small files from sb beside rb
  noise  1 in 10,000 bytes damaged, --noise-size KiB (default 256), the same
         seeds for every pair: the times beside lrzsz's

The relay's --latency (default 1 ms, which spares rx the loss of blocks it
flushes right after its ACK) applies to every pair alike.
"""
import argparse
import os
import pty
import subprocess
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xfer_e2e import (Session, Relay, temp_dir, random_file, read, equal_allowing_fill,  # noqa
                      start_vastrel, command, set_mode, answer, run_peer, stop, wait_any,
                      wait_file_text, finish_unanswered_end, set_streaming)

if not os.environ.get("VASTREL_BIN"):
    os.environ["VASTREL_BIN"] = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             "..", "..", "build", "vastrel")


def lrzsz(source, relay_args, long_blocks=False):
    """sx -> rx -c (sx -k with long_blocks); seconds, and whether the file
    arrived equal."""
    out_dir = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay:
        started = time.monotonic()
        rx = run_peer(["rx", "-c", "-q", "out.bin"], relay.a, out_dir)
        sx = run_peer(["sx", "-q"] + (["-k"] if long_blocks else []) + [source], relay.b,
                      os.path.dirname(source))
        try:
            rx.wait(timeout=3600)
        finally:
            took = time.monotonic() - started
            stop(sx)
            stop(rx)
    out = os.path.join(out_dir, "out.bin")
    return took, os.path.exists(out) and equal_allowing_fill(read(out), read(source))


def vastrel_receive(source, relay_args, long_blocks=False):
    """sx -> Vastrel (r; sx -k with long_blocks); seconds from the answer to
    "Transfer complete"."""
    target = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        started = time.monotonic()
        sx = run_peer(["sx", "-q"] + (["-k"] if long_blocks else []) + [source], relay.a,
                      os.path.dirname(source))
        end = wait_any(s, ["Transfer complete", "Keep trying?"], timeout=3600)
        took = time.monotonic() - started
        stop(sx)
        s.quit()
    got = os.path.join(target, "GOT.BIN")
    good = end == "Transfer complete" and equal_allowing_fill(read(got), read(source))
    return took, good


def vastrel_send(source, relay_args, long_blocks=False):
    """Vastrel (t, 1K blocks with long_blocks) -> rx -c; seconds until rx has
    the file and exits."""
    peer_dir = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, os.path.dirname(source))
        set_mode(s, "XMODEM", True, long_blocks)
        command(s, "t", "File to send: ")
        answer(s, os.path.basename(source))
        # Started once the engine waits, so that the command line does not
        # take rx's first request for typed-ahead line input.
        s.wait_for("Waiting for the receiver", timeout=30)
        started = time.monotonic()
        rx = run_peer(["rx", "-c", "-q", "out.bin"], relay.a, peer_dir)
        try:
            code = rx.wait(timeout=3600)
        finally:
            took = time.monotonic() - started
            stop(rx)
        # rx may have destroyed its last ACK: do not wait for all the EOTs.
        # With rx gone no ACK can come later than the relay's delay.
        time.sleep(2)
        if "file transfer complete" not in s.screen():
            s.keys("Escape")
            s.wait_for("Keep trying? [y,n]", timeout=25)  # asked after the 10 s waits
            s.type("n")
            s.wait_for("file transfer complete")  # an unanswered end of file does not fail
        s.quit()
    out = os.path.join(peer_dir, "out.bin")
    return took, code == 0 and equal_allowing_fill(read(out), read(source))


def lrzsz_pty(source):
    """sx -> rx -c on one pty, sx on the master as a terminal program's
    exec: line is; seconds, and whether the file arrived equal."""
    out_dir = temp_dir("vastrel-bench-")
    master, slave = pty.openpty()
    tty.setraw(slave)
    started = time.monotonic()
    rx = subprocess.Popen(["rx", "-c", "-q", "out.bin"], stdin=slave, stdout=slave,
                          stderr=subprocess.DEVNULL, cwd=out_dir, start_new_session=True)
    os.close(slave)
    sx = subprocess.Popen(["sx", "-q", source], stdin=master, stdout=master,
                          stderr=subprocess.DEVNULL)
    try:
        rx.wait(timeout=3600)
    finally:
        took = time.monotonic() - started
        stop(sx)
        stop(rx)
        os.close(master)
    out = os.path.join(out_dir, "out.bin")
    return took, os.path.exists(out) and equal_allowing_fill(read(out), read(source))


def vastrel_send_exec(source):
    """Vastrel (t) on an exec: line running rx -c; seconds until rx exits.
    rx starts once the engine waits for it."""
    peer_dir = temp_dir("vastrel-bench-")
    with Session() as s:
        start_vastrel(s, "exec:cd %s && while [ ! -e go ]; do sleep 0.05; done; "
                      "rx -c -q out.bin 2>/dev/null; echo $? > status" % peer_dir,
                      os.path.dirname(source))
        set_mode(s, "XMODEM", True)
        command(s, "t", "File to send: ")
        answer(s, os.path.basename(source))
        s.wait_for("Waiting for the receiver", timeout=30)
        started = time.monotonic()
        open(os.path.join(peer_dir, "go"), "w").close()
        code = wait_file_text(os.path.join(peer_dir, "status"), 3600)
        took = time.monotonic() - started
        finish_unanswered_end(s)
        s.quit()
    out = os.path.join(peer_dir, "out.bin")
    return took, code == 0 and equal_allowing_fill(read(out), read(source))


def send_lines():
    """(label, peer's run, Vastrel's run, share of the size) for the lines of
    the send rows.  On a pty of its own sx loses so many blocks to rx's
    clearing that the exec: row moves a quarter of the size."""
    return (("relay 0 ms", lambda f: lrzsz(f, {"latency": 0}),
             lambda f: vastrel_send(f, {"latency": 0}), 1),
            ("relay 1 ms", lambda f: lrzsz(f, {"latency": 1}),
             lambda f: vastrel_send(f, {"latency": 1}), 1),
            ("exec: line", lrzsz_pty, vastrel_send_exec, 0.25))


def ymodem_lrzsz(source, relay_args):
    """sb -> rb over the relay; seconds until the file has arrived whole (sb
    may hang at the end of the batch), and whether it is equal."""
    out_dir = temp_dir("vastrel-bench-")
    out = os.path.join(out_dir, os.path.basename(source))
    want = read(source)
    with Relay(**relay_args) as relay:
        started = time.monotonic()
        rb = run_peer(["rb", "-q", "-y"], relay.a, out_dir)
        sb = run_peer(["sb", "-q", os.path.basename(source)], relay.b, os.path.dirname(source))
        try:
            deadline = started + 3600
            while rb.poll() is None and time.monotonic() < deadline:
                if os.path.exists(out) and os.path.getsize(out) == len(want) and read(out) == want:
                    break
                time.sleep(0.05)
        finally:
            took = time.monotonic() - started
            stop(sb)
            stop(rb)
    return took, os.path.exists(out) and read(out) == want


# How a batch received from sb may end: a streaming sb does not wait for the
# ACK of its closing block 0 and discards it when it exits too soon.
BATCH_ENDS = ["All files received", "Sender silent after its last file: batch ended"]


def ymodem_receive(source, relay_args, streaming=False):
    """sb -> Vastrel (r in YMODEM, asking with "G" when streaming); seconds
    until the file is whole on disk, as for sb -> rb (the batch's end is not
    counted: without its closing block the batch ends some seconds later),
    and whether the batch then ended well with the file equal."""
    target = temp_dir("vastrel-bench-")
    got = os.path.join(target, os.path.basename(source))
    want = read(source)
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        if streaming:
            set_streaming(s)
        else:
            set_mode(s, "YMODEM", True)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        s.wait_for("Waiting for filename")
        started = time.monotonic()
        sb = run_peer(["sb", "-q", os.path.basename(source)], relay.a, os.path.dirname(source))
        deadline = started + 3600
        while time.monotonic() < deadline:
            if os.path.exists(got) and os.path.getsize(got) == len(want) and read(got) == want:
                break
            if wait_any(s, ["Keep trying?", "Streaming error"], timeout=0, fail=False):
                break
            time.sleep(0.05)
        took = time.monotonic() - started
        end = wait_any(s, BATCH_ENDS + ["Keep trying?", "Streaming error"], timeout=60)
        stop(sb)
        s.quit()
    return took, end in BATCH_ENDS and read(got) == want


def ymodem_pair(source, relay_args, streaming=True):
    """Vastrel (t in YMODEM, 1K blocks) -> Vastrel (r, asking with "G" when
    streaming); seconds from the send's start to "All files received"."""
    target = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay, Session() as rx, Session() as tx:
        start_vastrel(rx, relay.a, target)
        start_vastrel(tx, relay.b, os.path.dirname(source))
        if streaming:
            set_streaming(rx)
        else:
            set_mode(rx, "YMODEM", True)
        set_mode(tx, "YMODEM", True, True)
        command(rx, "r", "Disk or directory to put files")
        answer(rx, "*")
        rx.wait_for("Waiting for filename")
        command(tx, "t", "File(s) to send: ")
        started = time.monotonic()
        answer(tx, os.path.basename(source))
        end = wait_any(rx, ["All files received", "Keep trying?", "Streaming error"], timeout=3600)
        took = time.monotonic() - started
        tx.wait_for("All files transmitted", timeout=60)
        rx.quit()
        tx.quit()
    got = os.path.join(target, os.path.basename(source))
    return took, end == "All files received" and read(got) == read(source)


def ymodem_send(source, relay_args, long_blocks=True):
    """Vastrel (t in YMODEM, 1K blocks) -> rb; seconds until rb has the file
    and exits."""
    out_dir = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, os.path.dirname(source))
        set_mode(s, "YMODEM", True, long_blocks)
        command(s, "t", "File(s) to send: ")
        answer(s, os.path.basename(source))
        s.wait_for("sending filename", timeout=30)
        started = time.monotonic()
        rb = run_peer(["rb", "-q", "-y"], relay.a, out_dir)
        try:
            code = rb.wait(timeout=3600)
        finally:
            took = time.monotonic() - started
            stop(rb)
        s.quit()
    out = os.path.join(out_dir, os.path.basename(source))
    return took, code == 0 and os.path.exists(out) and read(out) == read(source)


def rx_end(source, relay_args):
    """sx -k -> rx -c: seconds from the start until rx has exited with the
    file (rx's figure holds its own second of waiting after the EOT)."""
    return lrzsz(source, relay_args, long_blocks=True)


def rb_batch(names, folder, relay_args):
    """sb NAMES -> rb: seconds from the start until rb has exited with every
    file whole."""
    out_dir = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay:
        started = time.monotonic()
        rb = run_peer(["rb", "-q", "-y"], relay.a, out_dir)
        sb = run_peer(["sb", "-q"] + names, relay.b, folder)
        try:
            code = rb.wait(timeout=600)
        finally:
            took = time.monotonic() - started
            stop(sb)
            stop(rb)
    good = code == 0 and all(read(os.path.join(out_dir, n)) == read(os.path.join(folder, n))
                             for n in names)
    return took, good


def vastrel_batch(names, folder, relay_args):
    """sb NAMES -> Vastrel (r in YMODEM): seconds from sb's start until
    "All files received" with every file whole."""
    target = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "YMODEM", True)
        command(s, "r", "Disk or directory to put files")
        answer(s, "*")
        s.wait_for("Waiting for filename")
        started = time.monotonic()
        sb = run_peer(["sb", "-q"] + names, relay.a, folder)
        end = wait_any(s, ["All files received", "Keep trying?", "Can't"], timeout=600)
        took = time.monotonic() - started
        stop(sb)
        s.quit()
    good = end == "All files received" and all(
        os.path.exists(os.path.join(target, n)) and
        read(os.path.join(target, n)) == read(os.path.join(folder, n)) for n in names)
    return took, good


def vastrel_receive_end(source, relay_args):
    """sx -k -> Vastrel (r): seconds from sx's start until sx exits, which
    it does at the ACK of its EOT; and whether the file arrived equal."""
    target = temp_dir("vastrel-bench-")
    with Relay(**relay_args) as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        started = time.monotonic()
        sx = run_peer(["sx", "-q", "-k", source], relay.a, os.path.dirname(source))
        try:
            code = sx.wait(timeout=600)
        finally:
            took = time.monotonic() - started
            stop(sx)
        end = wait_any(s, ["Transfer complete", "Keep trying?"], timeout=60)
        s.quit()
    got = os.path.join(target, "GOT.BIN")
    return took, code == 0 and end == "Transfer complete" and equal_allowing_fill(read(got),
                                                                                  read(source))


def end_figures(files, latency):
    """The end of a received file, like with like: [(label, Vastrel s, peer,
    peer s, note)], None for a run that went wrong.  rx waits a second
    after EOT before it acknowledges it (a delay of its own): its figure is
    given less that second."""
    size = 1 << 20
    source = os.path.join(files, "END.BIN")
    random_file(source, size, 5)
    relay = {"latency": latency}
    base, base_ok = rx_end(source, relay)
    mine, mine_ok = vastrel_receive_end(source, relay)
    rows = [("XMODEM-1K 1 MiB receive, to the end", mine if mine_ok else None, "sx -k -> rx -c",
             base - 1.0 if base_ok else None,
             "Vastrel: until sx has its last ACK and exits; rx: until it exits, less its 1 s "
             "wait after EOT")]
    batch = os.path.join(files, "batch")
    os.makedirs(batch, exist_ok=True)
    names = ["f%02d.bin" % i for i in range(20)]
    for i, n in enumerate(names):
        random_file(os.path.join(batch, n), 1000 + 97 * i, 60 + i)
    base, base_ok = rb_batch(names, batch, relay)
    mine, mine_ok = vastrel_batch(names, batch, relay)
    rows.append(("YMODEM batch of 20 small files", mine if mine_ok else None, "sb -> rb",
                 base if base_ok else None, "whole batch, names as sent"))
    return rows


def ends(args, files):
    """The end of a received file: no second of quiet after a clean EOT."""
    print("end of a received file (relay latency %.2f ms)" % args.latency)
    for label, mine, peer, base, note in end_figures(files, args.latency):
        shown = lambda t: "%8.2f s" % t if t is not None else "  failed"  # noqa: E731
        ratio = "%.2f" % (mine / base) if mine and base else "-"
        print("  %-34s Vastrel %s  %-16s %s  ratio %s  (%s)" %
              (label, shown(mine), peer, shown(base), ratio, note))


def row(label, seconds, good, payload):
    print("  %-26s %8.2f s  %8.1f KiB/s  %s" % (label, seconds, payload / 1024.0 / seconds,
                                                "equal" if good else "WRONG OR INCOMPLETE"))


def speed(args, files):
    size = int(args.size * 1024 * 1024)
    source = os.path.join(files, "SPEED.BIN")
    random_file(source, size, 1)
    relay = {"latency": args.latency}
    print("speed: %d bytes, relay latency %.2f ms" % (size, args.latency))
    base, base_ok = lrzsz(source, relay)
    row("sx -> rx -c", base, base_ok, size)
    rec, rec_ok = vastrel_receive(source, relay)
    row("sx -> Vastrel", rec, rec_ok, size)
    snd, snd_ok = vastrel_send(source, relay)
    row("Vastrel -> rx -c", snd, snd_ok, size)
    print("  ratio receive (Vastrel / rx) %.2f, send (Vastrel / sx) %.2f  (aim <= 1.0)" %
          (rec / base, snd / base))


def paced(args, files):
    size = int(args.paced_size * 1024)
    source = os.path.join(files, "PACED.BIN")
    random_file(source, size, 2)
    relay = {"pace": 960, "latency": args.latency}
    bound = 128.0 / 133.0
    print("paced at 960 B/s: %d bytes; CRC block bound %.1f%% of the line" % (size, 100 * bound))
    results = []
    for label, run in (("sx -> rx -c", lrzsz), ("sx -> Vastrel", vastrel_receive),
                       ("Vastrel -> rx -c", vastrel_send)):
        took, good = run(source, relay)
        rate = size / took / 960.0
        results.append(rate)
        print("  %-26s %8.2f s  %5.1f%% of the line  %s" %
              (label, took, 100 * rate, "equal" if good else "WRONG OR INCOMPLETE"))
    print("  Vastrel receive %.1f%%, send %.1f%% of lrzsz's rate (aim >= 95%%)" %
          (100 * results[1] / results[0], 100 * results[2] / results[0]))


def send(args, files):
    print("send to rx -c")
    for label, peer, ours, share in send_lines():
        size = int(args.size * share * 1024 * 1024)
        source = os.path.join(files, "SEND%d.BIN" % size)
        random_file(source, size, 4)
        base, base_ok = peer(source)
        mine, mine_ok = ours(source)
        row("%s %d B sx -> rx -c" % (label, size), base, base_ok, size)
        row("%s Vastrel -> rx -c" % label, mine, mine_ok, size)
        print("  %s ratio in time (Vastrel / sx) %.2f  (aim <= 1.0)" % (label, mine / base))


def noise(args, files):
    size = int(args.noise_size * 1024)
    source = os.path.join(files, "NOISE.BIN")
    random_file(source, size, 3)
    print("noise: 1 in 10,000 bytes flipped, %d bytes" % size)
    for seed in (31, 32):
        relay = {"flip": 0.0001, "seed": seed, "latency": args.latency}
        base, base_ok = lrzsz(source, relay)
        rec, rec_ok = vastrel_receive(source, relay)
        snd, snd_ok = vastrel_send(source, relay)
        row("seed %d sx -> rx -c" % seed, base, base_ok, size)
        row("seed %d sx -> Vastrel" % seed, rec, rec_ok, size)
        row("seed %d Vastrel -> rx -c" % seed, snd, snd_ok, size)
        print("  seed %d ratio receive %.2f, send %.2f" % (seed, rec / base, snd / base))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=float, default=4)
    parser.add_argument("--paced-size", type=float, default=64)
    parser.add_argument("--noise-size", type=float, default=256)
    parser.add_argument("--latency", type=float, default=1.0)
    parser.add_argument("--only", choices=["speed", "paced", "noise", "send", "ends"])
    args = parser.parse_args()
    files = temp_dir("vastrel-bench-")
    for name, fn in (("speed", speed), ("paced", paced), ("noise", noise), ("send", send),
                     ("ends", ends)):
        if args.only in (None, name):
            fn(args, files)


if __name__ == "__main__":
    main()
