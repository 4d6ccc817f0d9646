"""Display benchmark.

1. The display path on the simulated platform (bench_display, built here
   from tests/bench/CMakeLists.txt): MB/s through Terminal::show, and
   through the line, the receive ring and the terminal loop.
2. End to end: a 10 MiB text file sent by exec:cat until its last line is
   on the screen, vastrel in tmux beside tmux alone showing the same file,
   and a check that the last screenful holds the file's last lines in order.
   Five files: plain text, text in SGR colours and looks (16, 256 and true
   colours), UTF-8 text with two-column characters, text with the short
   moves, repeats and looks of today's remotes in every line (CHA, HPA,
   CHT, REP, italic, dim, crossed out, colon colours), and a recorded nano
   session (paging a long file under TERM=xterm-256color) replayed to
   10 MiB.  Beside the times,
   the processor seconds vastrel and the tmux server spent meanwhile: on a
   loaded machine they say more than the times which of the two holds the
   display back.

Usage: python3 tests/bench/bench_display.py   (VASTREL_BIN may name the binary)
"""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import VASTREL_BIN, Session, temp_dir  # noqa: E402

LINES = 10 * 1024 * 1024 // 80
MARK = "END-OF-FILE-MARK"


def build_and_run_display_bench():
    build = os.path.join(ROOT, "build-bench")
    subprocess.run(["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j%d" % (os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "bench_display")], check=True)


def line_text(kind, i):
    """Line i of the file: 78 columns on the screen whatever the kind."""
    number = "%08d " % i
    if kind == "moves":
        # The short moves, repeats and looks of today's remotes in every line:
        # CHA, HPA, CHT, REP, italic, dim, crossed out, colon colours.
        return ("%s\x1b[10Gabcdefghij\x1b[3mklmnopqrst\x1b[23;2muvwxyz\x1b[22;9m0123456789"
                "\x1b[29;38:5:%dmABCDEFGHIJ\x1b[48:2::%d:40:90mKLMNOPQRST\x1b[0m\x1b[66`x\x1b[8b\x1b[I-"
                % (number, i % 256, i % 256))
    if kind == "sgr":
        return ("\x1b[3%dm%s\x1b[1;4%dm%s\x1b[0;38;5;%dm%s\x1b[48;2;%d;40;90m%s\x1b[0m" %
                (i % 8, number, (i + 3) % 8, "abcdefghij" * 2, i % 256, "klmnopqrst" * 2, i % 256,
                 "uvwxyz" * 4 + "ab"))
    if kind == "utf8":
        return number + "\u00e9" * 20 + "\u4e2d" * 20 + "\u2014" * 9
    return number.ljust(78, "abcdefghij"[i % 10])


def line_count(kind):
    return 10 * 1024 * 1024 // len((line_text(kind, 0) + "\r\n").encode("utf-8"))


def record_nano(directory, pages=150):
    """What nano sends under TERM=xterm-256color at 80x24 while a long file
    is paged through with ^V, as the remote would send it; None without nano."""
    import fcntl
    import pty
    import select
    import shutil
    import struct
    import termios
    if shutil.which("nano") is None:
        return None
    text = os.path.join(directory, "paged.txt")
    with open(text, "w") as f:
        for i in range(pages * 22 + 100):
            f.write("line %05d %s\n" % (i, "the quick brown fox jumps over the lazy dog " * (1 + i % 2)))
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
        os.execvp("nano", ["nano", "--ignorercfiles", "--view", text])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    out = bytearray()

    def drain(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    out.extend(os.read(fd, 65536))
                except OSError:
                    return
                end = max(end, time.monotonic() + 0.05)
    drain(1.0)
    for _ in range(pages):
        os.write(fd, b"\x16")  # ^V: the next page
        drain(0.05)
    os.write(fd, b"\x18")  # ^X
    drain(1.0)
    os.close(fd)
    os.waitpid(pid, 0)
    return bytes(out)


def make_file(directory, kind="plain"):
    path = os.path.join(directory, "ten.txt")
    if kind == "nano":
        # The recorded session again and again to 10 MiB, then the screen
        # back to plain and numbered lines for the check of the last lines.
        session = record_nano(directory)
        if not session:
            return None
        with open(path, "wb") as f:
            for _ in range(max(1, 10 * 1024 * 1024 // len(session))):
                f.write(session)
            f.write(b"\x1b[?1049l\x1b[r\x1b[0m\x1b(B\x1b[H\x1b[2J")
            for i in range(30):
                f.write((line_text("plain", i) + "\r\n").encode())
            f.write((MARK + "\r\n").encode())
        return path
    with open(path, "w", encoding="utf-8") as f:
        for i in range(line_count(kind)):
            f.write(line_text(kind, i) + "\r\n")
        f.write(MARK + "\r\n")
    return path


def wait_screen(s, text, timeout=300):
    t0 = time.monotonic()
    while text not in s.screen():
        if time.monotonic() - t0 > timeout:
            raise SystemExit("timed out waiting for %r" % text)
        time.sleep(0.02)


def last_lines_in_order(rows, lines=LINES):
    numbers = []
    for row in rows:
        head = row[:8]
        if head.isdigit():
            numbers.append(int(head))
    want = list(range(lines - len(numbers), lines))
    return numbers == want and len(numbers) >= 15


def last_line_count(directory):
    """The number of numbered lines in the directory's file."""
    with open(os.path.join(directory, "ten.txt"), "rb") as f:
        f.seek(-400, 2)
        tail = re.sub(r"\x1b\[[0-9;]*m", "", f.read().decode("utf-8", "replace"))
    numbered = [l for l in tail.split("\r\n") if l[:8].isdigit()]
    return int(numbered[-1][:8]) + 1


# The shell notes the moment cat starts, so the time to show the file can be
# told apart from the time the key took to reach the line.
START_NOTE = "date +%s.%N > started"


def cat_started(directory):
    with open(os.path.join(directory, "started")) as f:
        return float(f.read())


# Processor seconds of the last timed run: "vastrel" and "tmux" (the server).
last_cpu = {}
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of a live process, 0 when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS
    except (OSError, ValueError, IndexError):
        return 0.0


def tmux_pid(s, what):
    return int(s._tmux("display-message", "-p", "#{%s}" % what).stdout)


def vastrel_pid(s):
    """The vastrel the pane's shell started, None when not found."""
    pane = tmux_pid(s, "pane_pid")
    try:
        with open("/proc/%d/task/%d/children" % (pane, pane)) as f:
            children = [int(p) for p in f.read().split()]
    except OSError:
        return None
    for child in children:
        try:
            with open("/proc/%d/comm" % child) as f:
                if f.read().strip() == "vastrel":
                    return child
        except OSError:
            pass
    return None


def time_vastrel(directory):
    """Seconds from the Enter key, seconds from cat's start, last lines in order."""
    with Session() as s:
        s.run_vastrel(line="exec:stty -onlcr; printf READY; read x; %s; cat ten.txt; "
                      "exec sleep 600" % START_NOTE, cwd=directory)
        wait_screen(s, "READY", 30)
        time.sleep(1.0)
        server, program = tmux_pid(s, "pid"), vastrel_pid(s)
        server0, program0 = cpu_seconds(server), cpu_seconds(program) if program else 0.0
        t0 = time.monotonic()
        s.keys("Enter")
        wait_screen(s, MARK)
        elapsed = time.monotonic() - t0
        shown = time.time() - cat_started(directory)
        last_cpu["tmux"] = cpu_seconds(server) - server0
        last_cpu["vastrel"] = cpu_seconds(program) - program0 if program else None
        ok = last_lines_in_order(s.rows(), last_line_count(directory))
        s.quit()
        return elapsed, shown, ok


def time_tmux(directory):
    with Session() as s:
        s.shell("cd %s && stty -echo && read x && %s && cat ten.txt" % (directory, START_NOTE))
        time.sleep(0.5)
        server = tmux_pid(s, "pid")
        server0 = cpu_seconds(server)
        t0 = time.monotonic()
        s.keys("Enter")
        wait_screen(s, MARK)
        elapsed = time.monotonic() - t0
        shown = time.time() - cat_started(directory)
        last_cpu["tmux"] = cpu_seconds(server) - server0
        return elapsed, shown, last_lines_in_order(s.rows(), last_line_count(directory))


def main():
    build_and_run_display_bench()
    for kind in ("plain", "sgr", "utf8", "moves", "nano"):
        print(kind + ":")
        end_to_end(kind)


def end_to_end(kind):
    directory = temp_dir("vastrel-bench-")
    path = make_file(directory, kind)
    if path is None:
        print("  nano not installed: no recorded session")
        return
    size = os.path.getsize(path)
    v, v_shown, v_ok = time_vastrel(directory)
    v_cpu = dict(last_cpu)
    t, t_shown, t_ok = time_tmux(directory)
    t_cpu = dict(last_cpu)
    print("end to end, %.1f MiB by exec:cat until the last line is shown" % (size / 1048576))
    print("(from cat's start; from the Enter key, which vastrel reads at its 1/15 s key look):")
    print("  vastrel in tmux: %6.2f s  %6.1f MB/s   from the key %6.2f s  last lines in order: %s"
          % (v_shown, size / v_shown / 1e6, v, v_ok))
    print("  tmux alone:      %6.2f s  %6.1f MB/s   from the key %6.2f s  last lines in order: %s"
          % (t_shown, size / t_shown / 1e6, t, t_ok))
    print("  ratio vastrel/tmux time: %.2f from cat's start, %.2f from the key"
          % (v_shown / t_shown, v / t))
    if v_cpu.get("vastrel") is not None:
        print("  processor time: vastrel %.2f s and its tmux %.2f s; tmux alone %.2f s"
              % (v_cpu["vastrel"], v_cpu["tmux"], t_cpu["tmux"]))


if __name__ == "__main__":
    main()
