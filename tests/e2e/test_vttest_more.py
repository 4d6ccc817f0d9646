"""vttest 2.7 menus 7 (VT52 mode) and 11 (items of 11.5 cursor moves,
11.6 colours, 11.7 REP, SD and SU) driven in vastrel beside tmux alone
(TERM=vt102), screen by screen: every screen equal to tmux's in text and
looks, but those where tmux does not do what the terminal vttest tests
does; those are checked against what vttest's own text asks for."""
import concurrent.futures
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))

from bench_vttest import compare, glyphs, run, walk_more  # noqa: E402
from harness import Failure, temp_dir  # noqa: E402
from test_screen import normal  # noqa: E402


def text(screen):
    return [normal(r, False) for r in glyphs(screen)]


def star_box(rows, top, bottom, left, right, inner=""):
    """A rectangle of *'s (and inner, such as "!", just inside its sides)."""
    width = right - left + 1
    if rows[top][left:right + 1] != "*" * width or rows[bottom][left:right + 1] != "*" * width:
        return False
    side_l, side_r = "*" + inner, inner + "*"
    return all(r[left:left + len(side_l)] == side_l and r[right + 1 - len(side_r):right + 1] == side_r
               for r in rows[top + 1:bottom])


def tabs_alike(rows):
    """CHT with a count of 1 and plain tabs put their *'s in the same places."""
    return rows[1] == rows[7] and rows[1].count("*") == 10 and rows[4].count("+") == 10


# What vttest asks for on the screens where tmux departs: it has no VT52
# mode, no HPR (CSI a), no VPR (CSI e), and its CHT does not stop as a tab.
VTTEST_ASKS = {
    "menu 7 screen 1": lambda rows: star_box(rows, 0, 23, 9, 69, "!") and "Push <RETURN>" in rows[12],
    "menu 7 screen 2": lambda rows: "This is the special graphics character set:" in "".join(rows) and
    any("\u00b0\u00b1" in r for r in rows),
    "menu 7 screen 3": lambda rows: any("<27> / Z   -- OK (means VT100 emulating VT52)" in r for r in rows),
    "menu 11.5.4 screen 1": tabs_alike,
    "menu 11.5.5 screen 1": lambda rows: star_box(rows, 5, 17, 19, 58),
    "menu 11.5.9 screen 1": lambda rows: star_box(rows, 5, 17, 19, 58),
}


def main():
    if shutil.which("vttest") is None:
        print("vttest not installed: skipped")
        return
    tmp = temp_dir()
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        ours_run = pool.submit(run, tmp, True, walk_more)
        theirs_run = pool.submit(run, tmp, False, walk_more)
        ours, theirs = ours_run.result(), theirs_run.result()
    mine, tmuxs = dict(ours), dict(theirs)
    bad = []
    for label, _, looks_too, _ in compare(ours, theirs):
        if looks_too or label.split(" screen")[0] == "menu 7" or label in VTTEST_ASKS:
            continue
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
    vt52 = [label for label in mine if label.startswith("menu 7 ")]
    if len(vt52) != 3:
        bad.append("menu 7 took %d screens in vastrel, not 3: %r" % (len(vt52), vt52))
    if bad:
        raise Failure("vttest screens:\n" + "\n".join(bad))
    equal = sum(1 for r in compare(ours, theirs) if r[2])
    print("vttest menus 7 and 11: %d screens in vastrel, %d equal to tmux; the others as vttest asks "
          "where tmux departs" % (len(ours), equal))


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
