"""vttest 2.7 driven in vastrel beside tmux alone (TERM=vt102), menus 1, 2,
3, 6 (each of its items) and 8 screen by screen: every screen equal to
tmux's in text and looks, but those where tmux does not do what a VT102
does; those are checked against what vttest's own text asks for."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))

from bench_vttest import compare, glyphs, run  # noqa: E402
from harness import Failure, temp_dir  # noqa: E402
from test_screen import normal  # noqa: E402


def text(screen):
    return [normal(r, False) for r in glyphs(screen)]


def frame_unbroken(rows):
    """The 132-column border pass clamped to 80 columns: the right column of
    +'s, drawn upwards with CUB and RI after a write in the last column,
    stands one left of the *'s on every side row of the frame."""
    sides = [r for r in rows[2:22] if r.startswith("*+") and len(r) == 80]
    return len(sides) >= 10 and all(r.endswith("+*") for r in sides)


def letters_in_order(rows):
    """The 132-column wrap pass clamped to 80 columns: a letter at the left
    edge and the same in small at the right, in order down the screen."""
    body = rows[2:20]
    if not all(len(r) == 80 and r[0].isupper() and r[79] == r[0].lower() for r in body):
        return False
    return all(ord(b[0]) == ord(a[0]) + 1 for a, b in zip(body, body[1:]))


# What vttest asks for on the screens where tmux departs from a VT102.
VTTEST_ASKS = {
    "menu 1 screen 2": frame_unbroken,
    "menu 1 screen 3": letters_in_order,
    "menu 1 screen 4": letters_in_order,
    "menu 2 screen 11": lambda rows: "Origin mode test. This line should be at the bottom of the screen." in rows[23],
    "menu 3 screen 1": lambda rows: any(r.startswith('          !"\xa3$%') for r in rows),
    # Return in new line mode (vttest types it for the user here)
    "menu 6.2 screen 2": lambda rows: any("<13> <10>  -- OK" in r for r in rows),
    "menu 6.2 screen 3": lambda rows: any("<13> <10>  -- OK" in r for r in rows),
    # the second report is taken in origin mode
    "menu 6.3 screen 1": lambda rows: sum("[ 5 ; 1 R  -- OK" in r for r in rows) == 2,
    "menu 6.4 screen 1": lambda rows: any("<27> [ ? 6 c  -- means VT102" in r for r in rows),
    "menu 6.5 screen 1": lambda rows: not any("<27>" in r for r in rows),
    "menu 6.7 screen 1": lambda rows: sum("1 ; 1 2 8 ; 1 2 8 ; 1 ; 0 x  -- OK" in r for r in rows) == 2,
}


def main():
    if shutil.which("vttest") is None:
        print("vttest not installed: skipped")
        return
    tmp = temp_dir()
    ours = run(tmp, True)
    theirs = run(tmp, False)
    mine, tmuxs = dict(ours), dict(theirs)
    bad = []
    for label, _, looks_too, reason in compare(ours, theirs):
        if looks_too:
            continue
        if reason is None:
            got, want = glyphs(mine.get(label, [])), glyphs(tmuxs.get(label, []))
            rows = [i for i, (a, b) in enumerate(zip(got, want)) if normal(a, True) != normal(b, True)]
            bad.append("%s (vastrel %d rows, tmux %d), rows %r:\n%s" % (
                label, len(got), len(want), rows, "\n".join(
                    "%2d vastrel %r\n   tmux    %r" % (i, normal(got[i], False), normal(want[i], False))
                    for i in rows[:4])))
    for label, asks in VTTEST_ASKS.items():
        if label not in mine:
            bad.append("%s not reached in vastrel" % label)
        elif not asks(text(mine[label])):
            bad.append("%s not as vttest asks:\n%s" % (label, "\n".join(text(mine[label]))))
    if bad:
        raise Failure("vttest screens:\n" + "\n".join(bad))
    equal = sum(1 for r in compare(ours, theirs) if r[2])
    print("vttest: %d screens in vastrel, %d equal to tmux; the others as vttest asks where tmux departs"
          % (len(ours), equal))


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
