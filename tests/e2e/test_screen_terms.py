"""The screen beside plain tmux under the TERMs remotes set today: nano,
htop, dialog, less and vim run as the line's program with --term linux and
--term xterm-256color, at 80x24 and 132x43, and straight in tmux with the
same TERM and size; the screens must be the same cell by cell, looks
included, at each stage of the keys typed and after the program ends (the
shell's screen back from under the alternate screen).  htop's figures move
between the runs: its header row, its bottom row and the screen it leaves
are compared.

Usage: python3 tests/e2e/test_screen_terms.py [--count] [--terms A,B] [--binary PATH [--old]]
  --count   prints how many programs are equal per TERM and size, fails never
  --terms   the TERMs to run under (linux,xterm-256color without)
  --old     the binary has no --term: TERM is set in the line's command
"""
import concurrent.futures
import os
import shlex
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Failure, Session, temp_dir  # noqa: E402
from test_screen import carried, normal, plain_blanks, settle, take_banner_away  # noqa: E402

TERMS = ["linux", "xterm-256color"]
if "--terms" in sys.argv:
    TERMS = sys.argv[sys.argv.index("--terms") + 1].split(",")
OLD = "--old" in sys.argv
SIZES = [(80, 24), (132, 43)]


def write_files(tmp):
    with open(os.path.join(tmp, "notes.txt"), "w") as f:
        for i in range(120):
            f.write("note line %03d %s\n" % (i, "abcdefghij" * (i % 9)))


# Each program: the command, what shows once it is up, and the stages: the
# keys of each stage (tmux names; "@text" types text) after which the screen
# is compared.  The last stage ends the program.
PROGRAMS = {
    "nano": ("nano --ignorercfiles notes.txt", "note line 000",
             [["Down", "Down", "@inserted ", "End", "C-k"], ["NPage", "Down"], ["C-x", "@n"]]),
    "htop": ("htop -d 600", "PID", [[], ["F10"]]),
    "dialog": ("dialog --textbox notes.txt 18 60", "note line 000", [["NPage", "Down"], ["Enter"]]),
    "less": ("less notes.txt", "note line 000", [["Space", "@b", "@/line 04", "Enter"], ["@q"]]),
    "vim": ("vim -u NONE -N -n notes.txt", "note line 000",
            [["C-f", "@10G", "@dd", "@A appended", "Escape"], ["@:q!", "Enter"]]),
    # The looks of today's remotes, as printf and the TERM's own entry send them.
    "looks": ("printf '\\033[2mdim\\033[22m \\033[3mitalic\\033[23m \\033[9mstrike\\033[29m "
              "\\033[8mhidden\\033[28m \\033[4:0mplain \\033[38:2::10:20:30mrgb\\033[0m "
              "\\033[48:5:208morange\\033[0m\\n'; tput bold; tput dim; echo bold-dim; tput sgr0; "
              "tput sitm; tput smul; echo italic-underline; tput sgr0; echo looks-shown", "looks-shown", [[]]),
    # Characters that join the one before: a decomposed name, two marks, a
    # joined family, a flag, a skin tone, a variation selector, a mark on a
    # wide character, and the same after a cursor move.
    "chars": ("printf 'cafe\\314\\201 a\\314\\201\\314\\202 \\360\\237\\221\\250\\342\\200\\215"
              "\\360\\237\\221\\251\\342\\200\\215\\360\\237\\221\\247 \\360\\237\\207\\253"
              "\\360\\237\\207\\267 \\360\\237\\221\\215\\360\\237\\217\\275 \\342\\235\\244"
              "\\357\\270\\217 \\344\\270\\255\\314\\201 ab\\033[D\\314\\201|\\n'; echo chars-shown",
              "chars-shown", [[]]),
}


def looks(s):
    """The pane's rows with their looks, every cell to the right edge (-N),
    so that a blank drawn and one erased in the same look count the same."""
    text = s._tmux("capture-pane", "-p", "-e", "-N", "-t", "main").stdout.split("\n")
    return carried((text + [""] * s.height)[: s.height])


def type_keys(s, keys, in_vastrel):
    for k in keys:
        if k.startswith("@"):
            s.type(k[1:])
        elif k == "Escape" and in_vastrel:
            # ESC is the command key: ESC ESC sends one ESC to the line.
            s.keys("Escape")
            s.wait_for("Command: ")
            s.keys("Escape")
            s.wait_gone("Command: ")
        else:
            s.keys(k)
        time.sleep(0.2)


def run(tmp, name, term, size, in_vastrel, binary):
    """The screens of each stage, as tmux captures them with their looks."""
    command, marker, stages = PROGRAMS[name]
    width, height = size
    line = "clear; echo before-%s; %s; echo after-%s; exec sleep 600" % (name, command, name)
    screens = []
    with Session(width=width, height=height) as s:
        if in_vastrel and OLD:
            s.run_vastrel(line="exec:export TERM=%s; %s" % (term, line), cwd=tmp, binary=binary)
        elif in_vastrel:
            s.run_vastrel(line="exec:" + line, cwd=tmp, binary=binary, args="--term " + term)
        else:
            s.shell("cd %s && clear && TERM=%s sh -c %s" % (shlex.quote(tmp), term, shlex.quote(line)))
        settle(s, marker, timeout=30)
        if in_vastrel:
            take_banner_away(s)
            settle(s)
        for keys in stages:
            type_keys(s, keys, in_vastrel)
            settle(s)
            if in_vastrel:
                # A message (ESC sent, say) may cover the top rows.
                take_banner_away(s)
                settle(s)
            screens.append(looks(s))
    return screens


def row_cells(row):
    """A row's cells with their looks, the colours of blanks left out on
    both sides (tmux's capture does not give them)."""
    return plain_blanks(normal(row, True))


def shown(got, want):
    """Two rows' text, and their cells from the first that differs."""
    a, b = row_cells(got), row_cells(want)
    first = next((i for i, (x, y) in enumerate(zip(a + [None] * len(b), b + [None] * len(a))) if x != y), 0)

    def one(cells):
        text = "".join(c for c, _ in cells).rstrip()
        return "%r, from column %d: %r" % (text[:70], first, cells[first:first + 2])
    return one(a), one(b)



def chosen_rows(name, want):
    """The rows compared: all, but for htop, whose figures move, its header,
    its last row and the shell's lines before and after it."""
    if name != "htop":
        return range(len(want))
    return [i for i, r in enumerate(want) if any(w in r for w in ("PID", "F10", "before-htop", "after-htop"))]


def compare_case(tmp, name, term, size, binary):
    """None when every stage is equal to tmux's, else what differs."""
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        ours = pool.submit(run, tmp, name, term, size, True, binary)
        theirs = pool.submit(run, tmp, name, term, size, False, binary)
        try:
            got = ours.result()
        except Failure as e:
            return "in vastrel: %s" % str(e).split("\n")[0]
        want = theirs.result()
    for stage, (g, w) in enumerate(zip(got, want)):
        rows = chosen_rows(name, w)
        bad = [i for i in rows if row_cells(g[i]) != row_cells(w[i])]
        if bad:
            return "stage %d, rows %r:\n%s" % (stage + 1, bad, "\n".join(
                "%2d vastrel %s\n   tmux    %s" % ((i,) + shown(g[i], w[i])) for i in bad[:3]))
    return None


def main():
    count_only = "--count" in sys.argv
    binary = None
    if "--binary" in sys.argv:
        binary = os.path.abspath(sys.argv[sys.argv.index("--binary") + 1])
    tmp = temp_dir()
    write_files(tmp)
    cases = [(name, term, size) for term in TERMS for size in SIZES for name in PROGRAMS
             if shutil.which(PROGRAMS[name][0].split()[0])]
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        results = list(pool.map(lambda c: (c, compare_case(tmp, c[0], c[1], c[2], binary)), cases))
    failed = []
    for term in TERMS:
        for size in SIZES:
            mine = [(c, r) for c, r in results if c[1] == term and c[2] == size]
            equal = [c[0] for c, r in mine if r is None]
            print("TERM=%s %dx%d: %d of %d equal to tmux (%s)" % (term, size[0], size[1], len(equal), len(mine),
                                                                   ", ".join(equal)))
    for (name, term, size), reason in results:
        if reason is not None:
            failed.append("%s TERM=%s %dx%d: %s" % (name, term, size[0], size[1], reason))
    print("%.0f s" % (time.monotonic() - started))
    if failed and not count_only:
        raise Failure("screens differ from tmux:\n" + "\n".join(failed))
    if count_only:
        for f in failed:
            print(f)


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
    print("PASS")
