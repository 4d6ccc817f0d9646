"""The terminal on real pseudo-terminals: the banner frame, typed keys to
the line, VT102 sequences drawn exactly as tmux (a VT102-compatible peer)
draws the same bytes, the device-attributes answer, the banner taken away by
received text, Monitor mode from a patched copy, and vim scrolled and edited
in vastrel beside the same in tmux."""
import os
import shutil
import subprocess
import sys
import time

from harness import VASTREL_BIN, VASTREL_PATCH_BIN, Failure, Session, check, temp_dir

BANNER = "Vastrel - Quarrendel  5 November 1985  v3.4    -    Type ESCape for Menu"


def esc(s):
    return s.replace("E[", "\x1b[")


def drawing():
    """A screen built with VT102 sequences, the edges included: the last
    column written with the wrap held, CUU/CUD at the margins, tabs over
    text, ESC 7/8, erasing to the cursor, insert mode, reverse index."""
    out = ["E[2JE[H"]
    for r in range(1, 25):
        out.append("E[%d;1Hline %02d %s" % (r, r, "abcdefghij" * (r % 6 + 1)))
    out += [
        "E[5;15r",                          # region rows 5 to 15
        "E[15;1H\r\n\r\nafter two scrolls",  # line feeds at the region's bottom
        "E[6;1HE[2L",                        # insert two lines inside it
        "E[8;1HE[M",                         # delete one
        "E[r",                               # the whole screen again
        "E[20;5HE[3P",                       # delete three characters
        "E[21;10HE[K",                       # erase to the end of the line
        "E[22;70HE[1K",                      # erase to the cursor (kept: a blank cell)
        "E[2;30HXYZ",
        "E[10;20rE[?6hE[2;3HorgE[?6lE[r",   # origin mode: row 2 of the region
        "E[?7lE[12;70H0123456789ABCDEFE[?7h",  # no wrap: the last column is overwritten
        "E[3;75HE[1J",                       # erase above and up to the cursor
        "E[23;1HE[2K",
        "E[24;1H\r\nscrolled whole",        # full screen scroll
        "E[1;1H" + "w" * 80 + "E[1;80HZ",       # the last column, the wrap held, then CUP
        "E[4;1H" + "v" * 80 + "\r\nafter eighty",  # 80 columns and CR LF: no blank row
        "E[16;1Habcdefghijklmnop\rab\tT",       # a tab moves over text
        "E[5;15rE[5;1HE[3AupE[15;1HE[4Bdn",    # CUU and CUD stop at the margins
        "E[5;1H\x1bMreverse",                   # reverse index at the region's top
        "E[rE[17;5H\x1b7E[1;1H\x1b8saved",     # DECSC / DECRC
        "E[18;1Habcdef\rE[4hXYE[4l",            # insert mode
        "E[19;1H\x1b(0lqqk\x1b(B frame",        # the line-drawing set
        "E[9;9H",
    ]
    return esc("".join(out))


# tmux's capture shows line-drawing cells as their DEC letters; this
# program draws them as the box-drawing characters of a UTF-8 host.
BOX_LETTERS = str.maketrans({"\u250c": "l", "\u2510": "k", "\u2514": "m", "\u2518": "j",
                             "\u2500": "q", "\u2502": "x", "\u253c": "n", "\u251c": "t",
                             "\u2524": "u", "\u2534": "v", "\u252c": "w"})


def reference_screen(path):
    """The same bytes shown by tmux itself."""
    with Session() as s:
        s.shell("stty -echo; clear; cat %s; sleep 600" % path)
        s.wait_for("scrolled whole")
        time.sleep(0.3)
        return s.rows()


def check_banner_and_typing(tmp):
    with Session() as s:
        s.run_vastrel(line="exec:stty -echo; while read l; do echo \"got:$l\"; done", cwd=tmp)
        s.wait_for("Type ESCape for Menu")
        rows = s.rows()
        check(rows[1][3:3 + len(BANNER)] == BANNER and rows[1][3 + len(BANNER):79].strip() == "",
              "banner row: %r" % rows[1])
        s.type("hello there")
        s.keys("Enter")
        s.wait_for("got:hello there")
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    check(rows[0] == "\u250c" + "\u2500" * 78 + "\u2510" and
          rows[1][0] == "\u2502" and rows[1][79] == "\u2502" and
          rows[3] == "\u2514" + "\u2500" * 78 + "\u2518",
          "banner frame not drawn in line-drawing characters:\n%s" % "\n".join(rows[:4]))


def check_drawing(tmp):
    path = os.path.join(tmp, "drawing.txt")
    with open(path, "w") as f:
        f.write(drawing())
    want = reference_screen(path)
    with Session() as s:
        s.run_vastrel(line="exec:cat drawing.txt; exec sleep 600", cwd=tmp)
        s.wait_for("scrolled whole")
        # The text received took the banner away at once (0.5 s each).
        time.sleep(0.5)
        got = [row.translate(BOX_LETTERS) for row in s.rows()]
        bad = [i for i in range(24) if got[i].rstrip() != want[i].rstrip()]
        if bad:
            raise Failure("rows %r differ from tmux:\n%s" % (bad, "\n".join(
                "%2d vastrel %r\n   tmux    %r" % (i, got[i], want[i]) for i in bad)))
        s.quit()


ANSWER_SCRIPT = r"""
import os, sys, termios, tty, select
tty.setraw(0)
os.write(1, b"\x1b[c")
got = b""
while len(got) < 5 and select.select([0], [], [], 5)[0]:
    got += os.read(0, 5 - len(got))
os.write(1, b"\r\nanswer=" + repr(got).encode() + b"\r\n")
"""


def check_device_attributes(tmp):
    with open(os.path.join(tmp, "answer.py"), "w") as f:
        f.write(ANSWER_SCRIPT)
    with Session() as s:
        s.run_vastrel(line="exec:python3 answer.py; exec sleep 600", cwd=tmp)
        scr = s.wait_for("answer=")
        check("answer=b'\\x1b[?6c'" in scr, "device attributes answer:\n" + scr)
        s.quit()


def check_monitor(tmp):
    copy = os.path.join(tmp, "vastrel-monitor")
    shutil.copy(VASTREL_BIN, copy)
    r = subprocess.run([VASTREL_PATCH_BIN, copy, "terminal-type=monitor"], capture_output=True, text=True)
    check(r.returncode == 0, "patch tool: " + r.stderr)
    with open(os.path.join(tmp, "monitor.txt"), "wb") as f:
        f.write(b"\r\n\x1b[A\tx\xe9\x9b\r\nmonitor-done\r\n")
    with Session() as s:
        s.run_vastrel(line="exec:stty -onlcr; cat monitor.txt; exec sleep 600", cwd=tmp, binary=copy)
        # a marker the banner cannot hold ("end" is in its date line)
        scr = s.wait_for("monitor-done")
        check("<27>[A<09>x~i<~27>" in scr, "monitor rendering:\n" + scr)
        s.quit()


VIM_KEYS = ["C-f", "C-f", "@50G", "C-y", "C-y", "C-y", "C-b", "@dd", "@O", "@inserted line", "Escape",
            "@3j", "@x", "@x", "C-e", "C-e"]


def vim_screen(tmp, in_vastrel, want=None):
    """vim scrolled and edited by the same keys, in vastrel or in tmux alone.
    In vastrel ESC is the command key: ESC ESC sends one ESC to the line.
    With want (tmux's rows), the rows are read once they equal it, or after
    a generous wait: a loaded machine may still be drawing."""
    with Session() as s:
        command = "TERM=vt102 vim -u NONE -N -n lines.txt"
        if in_vastrel:
            s.run_vastrel(line="exec:" + command, cwd=tmp)
        else:
            s.shell("cd %s && clear && %s" % (tmp, command))
        s.wait_for("line 000")
        time.sleep(1.0)

        def escape():
            s.keys("Escape")
            if in_vastrel:
                s.wait_for("Command: ")
                s.keys("Escape")

        for k in VIM_KEYS:
            if k == "Escape":
                escape()
            elif k.startswith("@"):
                s.type(k[1:])
            else:
                s.keys(k)
            time.sleep(0.25)
        time.sleep(1.5)
        if want is not None:
            deadline = time.monotonic() + 20
            while (time.monotonic() < deadline and
                   [r.rstrip() for r in s.rows()] != [r.rstrip() for r in want]):
                time.sleep(0.2)
        rows = s.rows()
        escape()
        s.type(":q!")
        s.keys("Enter")
        if in_vastrel:
            # vim was the line's program: the program ends with it.
            s.exit_code()
        return rows


def check_full_screen_program(tmp):
    if shutil.which("vim") is None:
        print("vim not installed: full-screen editor check skipped")
        return
    with open(os.path.join(tmp, "lines.txt"), "w") as f:
        for i in range(300):
            f.write("line %03d %s\n" % (i, "xyz" * (i % 20)))
    want = vim_screen(tmp, False)
    got = vim_screen(tmp, True, want)
    bad = [i for i in range(24) if got[i].rstrip() != want[i].rstrip()]
    if bad:
        raise Failure("vim rows %r differ from tmux:\n%s" % (bad, "\n".join(
            "%2d vastrel %r\n   tmux    %r" % (i, got[i], want[i]) for i in bad)))
    check("inserted line" in "\n".join(got), "the edit is not on the screen")


def main():
    tmp = temp_dir()
    check_drawing(tmp)
    check_device_attributes(tmp)
    check_monitor(tmp)
    check_full_screen_program(tmp)
    check_banner_and_typing(tmp)
    print("terminal: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
