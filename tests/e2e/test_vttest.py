"""vttest 2.7 driven in vastrel beside tmux alone (TERM=vt102), menus 1, 2,
3, 6 and 8 screen by screen: every screen equal to tmux's in text and
looks, but those neither can show as vttest means them (the 132-column
passes of menu 1: both stay 80 wide and clamp differently) and the one
where tmux departs from vttest's text (the origin-mode line vttest wants
at the bottom), which is checked against that text instead."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))

from bench_vttest import run  # noqa: E402
from harness import Failure, temp_dir  # noqa: E402
from test_screen import normal  # noqa: E402

TMUX_DEPARTS = {"menu 1 screen 2", "menu 1 screen 3", "menu 1 screen 4", "menu 2 screen 11"}


def main():
    if shutil.which("vttest") is None:
        print("vttest not installed: skipped")
        return
    tmp = temp_dir()
    ours = run(tmp, True)
    theirs = run(tmp, False)
    if len(ours) != len(theirs) or len(ours) < 30:
        raise Failure("screens: vastrel %d, tmux %d" % (len(ours), len(theirs)))
    bad = []
    for (label, got), (_, want) in zip(ours, theirs):
        if label in TMUX_DEPARTS:
            continue
        if any(normal(a, True) != normal(b, True) for a, b in zip(got, want)):
            rows = [i for i, (a, b) in enumerate(zip(got, want)) if normal(a, True) != normal(b, True)]
            bad.append("%s, rows %r:\n%s" % (label, rows, "\n".join(
                "%2d vastrel %r\n   tmux    %r" % (i, normal(got[i], False), normal(want[i], False))
                for i in rows[:4])))
    if bad:
        raise Failure("vttest screens differ from tmux:\n" + "\n".join(bad))
    # Where tmux departs from vttest's text, vastrel shows what it asks for.
    by_label = dict(ours)
    origin = [normal(r, False) for r in by_label["menu 2 screen 11"]]
    if "Origin mode test. This line should be at the bottom of the screen." not in origin[23]:
        raise Failure("origin-mode line not at the bottom:\n" + "\n".join(origin))
    print("vttest: %d screens equal to tmux; %d left out, the origin-mode one checked against vttest's text"
          % (len(ours) - len(TMUX_DEPARTS), len(TMUX_DEPARTS)))


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
