"""vttest beside tmux: the screens of menus 1, 2, 3, 6 and 8 of vttest 2.7
(and, apart, of menu 7 and items of menu 11), driven by the same keys in vastrel (vttest as the line's program) and in
tmux alone with TERM=vt102, counted equal in text and in text and looks.

Every screen of a menu is taken at its "Push <RETURN>" (or the menu's
prompt); RETURN goes on.  Menu 6 is a menu of its own: its screen and the
screens of each of its items in order.  Prints the screens that differ with the counts.

Usage: python3 tests/bench/bench_vttest.py [--show]
"""
import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import Session, temp_dir  # noqa: E402
from test_screen import DEC_GRAPHICS, carried, normal, plain_blanks, take_banner_away  # noqa: E402

SGR = re.compile(r"\x1b\[[0-9;]*m")
MENUS = ["1", "2", "3", "6", "8"]
MAIN_PROMPT = "Enter choice number (0 - 12)"
# Menu 6 is a menu of its own: its screen, then each item walked in turn.
REPORTS_PROMPT = "Enter choice number (0 - 7)"
REPORT_ITEMS = ["1", "2", "3", "4", "5", "6", "7"]


# Screens where vastrel does what a VT102 does and tmux does not, with the
# reason; counted apart and checked against vttest's own text in the suite.
KNOWN_DIFFERENCES = {
    "menu 1 screen 2": "BS/CUB after a write in the last column: tmux lands on it, a VT102 one left",
    "menu 1 screen 3": "BS/CUB after a write in the last column: tmux lands on it, a VT102 one left",
    "menu 1 screen 4": "BS/CUB after a write in the last column: tmux lands on it, a VT102 one left",
    "menu 2 screen 11": "origin mode: tmux does not put the line at the bottom as vttest asks",
    "menu 3 screen 1": "tmux has no UK set (# as the pound sign) and shows set 2 as ASCII",
    "menu 6.2 screen 2": "new line mode: a VT102's Return sends CR LF, tmux's CR alone",
    "menu 6.2 screen 3": "new line mode: a VT102's Return sends CR LF, tmux's CR alone",
    "menu 6.3 screen 1": "CPR in origin mode: a VT102 reports the row from the region's top",
    "menu 6.4 screen 1": "device attributes: a VT102 answers ESC [ ? 6 c, tmux a VT100 with AVO",
    "menu 6.5": "secondary device attributes: a VT102 has none (vttest waits for RETURN)",
    "menu 6.7": "DECREQTPARM: a VT102 answers, tmux does not (vttest waits for RETURN)",
    "menu 7": "VT52 mode: tmux has none",
    "menu 11.5.4": "CHT: tmux's does not stop as a tab does",
    "menu 11.5.5": "HPR: tmux has none",
    "menu 11.5.9": "VPR: tmux has none",
}


def known(label):
    """The reason the screen differs from tmux's, or None."""
    return KNOWN_DIFFERENCES.get(label) or KNOWN_DIFFERENCES.get(label.split(" screen")[0])


def looks(s):
    """The pane's rows with their SGR; -N keeps trailing blanks, so that a
    reversed blank at a row's end counts the same on both sides."""
    text = s._tmux("capture-pane", "-p", "-e", "-N", "-t", "main").stdout.split("\n")
    return carried((text + [""] * s.height)[: s.height])


def glyphs(rows):
    """tmux's capture writes line-drawing cells as SO, the DEC letter, SI
    (the shift carried from row to row); vastrel's host shows the glyphs.
    Both sides are turned into glyphs, so that every cell of the set counts."""
    out = []
    shifted = False
    for row in rows:
        text = []
        i = 0
        while i < len(row):
            m = SGR.match(row, i)
            if m:
                text.append(m.group(0))
                i = m.end()
                continue
            ch = row[i]
            i += 1
            if ch in "\x0e\x0f":
                shifted = ch == "\x0e"
            elif shifted and 0x5F <= ord(ch) <= 0x7E:
                text.append(chr(DEC_GRAPHICS[ord(ch) - 0x5F]))
            else:
                text.append(ch)
        out.append("".join(text))
    return out


def same(got, want, keep_looks):
    got, want = glyphs(got), glyphs(want)
    if keep_looks:
        # The colours of blanks are left out: tmux's capture does not give them.
        return all(plain_blanks(normal(a, True)) == plain_blanks(normal(b, True)) for a, b in zip(got, want))
    return all(normal(a, False) == normal(b, False) for a, b in zip(got, want))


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


def screens_until(s, prompt, label, screens):
    """Takes every screen up to the one showing the prompt, RETURN after each."""
    for n in range(40):
        text = stable(s)
        if text is None:
            return
        if prompt in normal(text, False) and n > 0:
            return
        screens.append(("%s screen %d" % (label, n + 1), looks(s)))
        s.keys("Enter")


def walk(s):
    """(label, screen rows) for every screen of the menus."""
    screens = []
    stable(s)
    for menu in MENUS:
        s.type(menu)
        s.keys("Enter")
        if menu == "6":
            stable(s)
            screens.append(("menu 6", looks(s)))
            for item in REPORT_ITEMS:
                s.type(item)
                s.keys("Enter")
                screens_until(s, REPORTS_PROMPT, "menu 6.%s" % item, screens)
            s.type("0")
            s.keys("Enter")
            stable(s)
        else:
            screens_until(s, MAIN_PROMPT, "menu %s" % menu, screens)
        # back to the main menu
        for _ in range(3):
            if MAIN_PROMPT in s.screen():
                break
            s.type("0")
            s.keys("Enter")
            stable(s)
    return screens


# Menus 7 (VT52 mode) and 11 (the ISO 6429 cursor moves, colours and
# scrolls of today's remotes): the item of each submenu of 11 and the
# prompt that ends its screens.
SUBMENUS_11 = [("5", "Enter choice number (0 - 9)", ["1", "2", "3", "4", "5", "6", "7", "8", "9"]),
               ("6", "Enter choice number (0 - 9)", ["2", "3", "4", "5", "6", "7", "8", "9"]),
               ("7", "Enter choice number (0 - 6)", ["2", "3", "6"])]
MENU_11_PROMPT = "Enter choice number (0 - 8)"


def walk_more(s):
    """(label, screen rows) for every screen of menu 7 and of the items of
    menu 11 above."""
    screens = []
    stable(s)
    s.type("7")
    s.keys("Enter")
    screens_until(s, MAIN_PROMPT, "menu 7", screens)
    s.type("11")
    s.keys("Enter")
    stable(s)
    for sub, prompt, items in SUBMENUS_11:
        s.type(sub)
        s.keys("Enter")
        stable(s)
        for item in items:
            s.type(item)
            s.keys("Enter")
            screens_until(s, prompt, "menu 11.%s.%s" % (sub, item), screens)
        s.type("0")
        s.keys("Enter")
        stable(s)
    return screens


def run(tmp, in_vastrel, walker=None):
    with Session() as s:
        if in_vastrel:
            s.run_vastrel(line="exec:vttest; exec sleep 600", cwd=tmp, args="--term vt102")
            s.wait_for("Choose test type")
            take_banner_away(s)
        else:
            s.shell("cd %s && clear && TERM=vt102 vttest" % tmp)
            s.wait_for("Choose test type")
        return (walker or walk)(s)


def compare(ours, theirs):
    """Pairs the screens by label: (label, equal in text, equal with looks,
    known reason); a screen only one side has is unequal."""
    mine, tmuxs = dict(ours), dict(theirs)
    out = []
    for label in list(mine) + [l for l in tmuxs if l not in mine]:
        got, want = mine.get(label), tmuxs.get(label)
        if got is None or want is None:
            out.append((label, False, False, known(label)))
        else:
            out.append((label, same(got, want, False), same(got, want, True), known(label)))
    return out


def counts(show=False, walker=None):
    """(screens walked in vastrel, equal in text, equal in text and looks,
    known differences), or None without vttest.  walker: walk_more for
    menus 7 and 11, else menus 1, 2, 3, 6 and 8."""
    if shutil.which("vttest") is None:
        return None
    tmp = temp_dir()
    ours = run(tmp, True, walker)
    theirs = run(tmp, False, walker)
    result = compare(ours, theirs)
    if show:
        mine, tmuxs = dict(ours), dict(theirs)
        for label, text, looks_too, reason in result:
            if looks_too:
                continue
            print("---- %s differs (%s)%s ----" % (label, "looks" if text else "text",
                                                   " known: " + reason if reason else ""))
            for r, (a, b) in enumerate(zip(glyphs(mine.get(label, [])), glyphs(tmuxs.get(label, [])))):
                if normal(a, True) != normal(b, True):
                    print("%2d vastrel %r\n   tmux    %r" % (r, normal(a, False), normal(b, False)))
    return (len(ours), sum(r[1] for r in result), sum(r[2] for r in result),
            sum(1 for r in result if not r[2] and r[3] and r[0] in dict(ours)))


def main():
    result = counts("--show" in sys.argv)
    if result is None:
        print("vttest not installed")
        return
    print("vttest menus %s: %d screens; equal to tmux in text %d, in text and looks %d;"
          " %d differ where vastrel does as a VT102 does" % ((",".join(MENUS),) + result))
    result = counts("--show" in sys.argv, walk_more)
    print("vttest menus 7,11: %d screens; equal to tmux in text %d, in text and looks %d;"
          " %d differ where vastrel does as the terminal tested does" % result)


if __name__ == "__main__":
    main()
