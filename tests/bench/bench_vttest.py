"""vttest beside tmux: the screens of menus 1, 2, 3, 6 and 8 of vttest 2.7,
driven by the same keys in vastrel (vttest as the line's program) and in
tmux alone with TERM=vt102, counted equal in text and in text and looks.

Every screen of a menu is taken at its "Push <RETURN>" (or the menu's
prompt); RETURN goes on.  Menu 3 is walked through its own sub-menu items
in order.  Prints the screens that differ with the counts.

Usage: python3 tests/bench/bench_vttest.py [--show]
"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import Session, temp_dir  # noqa: E402
from test_screen import looks, normal, take_banner_away  # noqa: E402

MENUS = ["1", "2", "3", "6", "8"]
MAIN_PROMPT = "Enter choice number (0 - 12)"
# Sub-menu items of menu 3 (character sets) walked through in order.
CHARSET_ITEMS = ["8", "9", "10", "11"]


def stable(s, timeout=8.0):
    last = None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = s._tmux("capture-pane", "-p", "-e", "-t", "main").stdout
        if now == last:
            return now
        last = now
        time.sleep(0.3)
    return last


def walk(s, in_vastrel):
    """Yields (label, screen rows) for every screen of the menus."""
    screens = []
    stable(s)
    for menu in MENUS:
        s.type(menu)
        s.keys("Enter")
        items = CHARSET_ITEMS if menu == "3" else [None]
        for item in items:
            if item is not None:
                stable(s)
                s.type(item)
                s.keys("Enter")
            for n in range(40):
                text = stable(s)
                if text is None:
                    break
                plain = normal(text, False)
                if MAIN_PROMPT in plain or "Enter choice number (0 -" in plain and n > 0:
                    break
                screens.append(("menu %s%s screen %d" % (menu, "." + item if item else "", n + 1), looks(s)))
                s.keys("Enter")
        # back to the main menu
        for _ in range(3):
            if MAIN_PROMPT in s.screen():
                break
            s.type("0")
            s.keys("Enter")
            stable(s)
    return screens


def run(tmp, in_vastrel):
    with Session() as s:
        if in_vastrel:
            s.run_vastrel(line="exec:vttest; exec sleep 600", cwd=tmp)
            s.wait_for("Choose test type")
            take_banner_away(s)
        else:
            s.shell("cd %s && clear && TERM=vt102 vttest" % tmp)
            s.wait_for("Choose test type")
        return walk(s, in_vastrel)


def counts(show=False):
    """(screens, equal in text, equal in text and looks), or None without vttest."""
    if shutil.which("vttest") is None:
        return None
    tmp = temp_dir()
    ours = run(tmp, True)
    theirs = run(tmp, False)
    count = min(len(ours), len(theirs))
    text_equal = looks_equal = 0
    for i in range(count):
        label, got = ours[i]
        _, want = theirs[i]
        same_text = all(normal(a, False) == normal(b, False) for a, b in zip(got, want))
        same_looks = all(normal(a, True) == normal(b, True) for a, b in zip(got, want))
        text_equal += same_text
        looks_equal += same_looks
        if not same_looks and show:
            print("---- %s differs (%s) ----" % (label, "looks" if same_text else "text"))
            for r, (a, b) in enumerate(zip(got, want)):
                if normal(a, False) != normal(b, False):
                    print("%2d vastrel %r\n   tmux    %r" % (r, normal(a, False), normal(b, False)))
    return len(ours), text_equal, looks_equal


def main():
    result = counts("--show" in sys.argv)
    if result is None:
        print("vttest not installed")
        return
    print("vttest menus %s: %d screens; equal to tmux in text %d, in text and looks %d"
          % ((",".join(MENUS),) + result))


if __name__ == "__main__":
    main()
