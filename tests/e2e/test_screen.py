"""The screen beside plain tmux: everyday programs run as the line's program
in vastrel and, at the same size with TERM=vt102, straight in tmux; the two
screens must be the same, in text and (where the program colours) in looks.
Lines of exactly 80 columns, top, man ls, less, dialog with its frame after
a command window, ls --color, UTF-8 text, scrollback into tmux's history (also after a long burst),
and a 120x40 host terminal with tput and vim."""
import os
import re
import shlex
import shutil
import sys
import time

from harness import Failure, Session, check, temp_dir

# tmux's capture shows line-drawing cells as their DEC letters; vastrel
# draws them as the box-drawing characters of a UTF-8 host.
DEC_GRAPHICS = [0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,
                0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,
                0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,
                0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7]
BOX_LETTERS = str.maketrans({chr(cp): chr(0x5F + i) for i, cp in enumerate(DEC_GRAPHICS)
                             if cp not in (0x00A0, 0x00B0, 0x00B1, 0x00A3, 0x00B7)})
SGR = re.compile(r"\x1b\[[0-9;]*m")


def carried(rows):
    """tmux's capture writes an SGR only where the look changes, from row to
    row as well: each row gets the SGR of the rows before it in front, so
    that it reads alone with the look it starts in."""
    out = []
    before = ""
    for row in rows:
        out.append(before + row)
        before += "".join(SGR.findall(row))
        last_reset = max(before.rfind("\x1b[0m"), before.rfind("\x1b[m"))
        if last_reset > 0:
            before = before[last_reset:]
    return out


def looks(s):
    """The pane's rows with their SGR, as tmux itself would send them again."""
    text = s._tmux("capture-pane", "-p", "-e", "-t", "main").stdout.split("\n")
    return carried((text + [""] * s.height)[: s.height])


def cells(row):
    """A captured row as (character, look) pairs: the SGR sequences tmux
    writes into the capture are read into the look of each character;
    shifts to the line-drawing set are dropped (vastrel's host shows glyphs)."""
    out = []
    look = {}
    i = 0
    while i < len(row):
        m = SGR.match(row, i)
        if m:
            params = [int(p) if p else 0 for p in m.group(0)[2:-1].split(";")]
            j = 0
            while j < len(params):
                p = params[j]
                if p == 0:
                    look = {}
                elif p in (1, 2, 3, 4, 5, 7, 8, 9):
                    look[p] = True
                elif p == 22:
                    look.pop(1, None)
                    look.pop(2, None)
                elif p in (23, 24, 25, 27, 28, 29):
                    look.pop(p - 20, None)
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    look["fg"] = p
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    look["bg"] = p
                elif p == 39:
                    look.pop("fg", None)
                elif p == 49:
                    look.pop("bg", None)
                elif p in (38, 48):
                    n = 3 if params[j + 1:j + 2] == [5] else 5
                    look["fg" if p == 38 else "bg"] = tuple(params[j:j + n])
                    j += n - 1
                j += 1
            i = m.end()
            continue
        ch = row[i]
        i += 1
        if ch in "\x0e\x0f":
            continue
        if 8 in look:
            # Concealed: vastrel draws a blank in the other looks.
            ch = " "
            shown = {k: v for k, v in look.items() if k != 8}
        else:
            shown = look
        out.append((ch.translate(BOX_LETTERS), tuple(sorted((str(k), str(v)) for k, v in shown.items()))))
    while out and out[-1] == (" ", ()):
        out.pop()
    return out


def plain_blanks(cells):
    """Cells with the colours of blanks left out, their attributes (reverse,
    underline) kept.  tmux's capture gives a cell erased in a background
    colour no colour (it shows the colour, but captures the cell as never
    written), while the same cell drawn by vastrel is a blank written in
    that colour."""
    out = [(c, tuple(kv for kv in look if kv[0] not in ("fg", "bg")) if c == " " else look) for c, look in cells]
    while out and out[-1] == (" ", ()):
        out.pop()
    return out


def normal(row, keep_looks):
    row = row.replace("\x1b(0", "").replace("\x1b(B", "")
    if keep_looks:
        return cells(row)
    return SGR.sub("", row).translate(BOX_LETTERS).replace("\x0e", "").replace("\x0f", "").rstrip()


def compare(name, got, want, keep_looks=False, rows=None):
    rows = range(len(want)) if rows is None else rows
    bad = [i for i in rows if normal(got[i], keep_looks) != normal(want[i], keep_looks)]
    if bad:
        raise Failure("%s: rows %r differ from tmux:\n%s" % (name, bad, "\n".join(
            "%2d vastrel %r\n   tmux    %r" % (i, normal(got[i], keep_looks), normal(want[i], keep_looks))
            for i in bad)))


def settle(s, marker=None, timeout=20):
    """Waits for marker, then until the screen stops changing."""
    if marker:
        s.wait_for(marker, timeout=timeout)
    last = None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = s._tmux("capture-pane", "-p", "-e", "-t", "main").stdout
        if now == last:
            return
        last = now
        time.sleep(0.4)


def take_banner_away(s):
    """The status screen and back: the banner goes and every row is
    repainted from the screen copy."""
    s.keys("Escape")
    s.wait_for("Command: ")
    s.type("?")
    s.wait_for("Type ESCape to continue: ")
    s.keys("Escape")
    s.wait_gone("Type ESCape to continue: ")
    time.sleep(0.5)


def side_by_side(tmp, command, marker, width=80, height=24, keys=None, keep_looks=False,
                 rows=None, after=None, name=None, term="vt102"):
    """The command's screen in vastrel and in tmux, both telling the command
    TERM=term; keys are typed to both once the marker shows."""
    # Both start from a cleared screen with the cursor home (vastrel's own
    # start leaves it on the last row).
    command = "clear; " + command + "; exec sleep 600"
    screens = []
    for in_vastrel in (True, False):
        with Session(width=width, height=height) as s:
            if in_vastrel:
                s.run_vastrel(line="exec:" + command, cwd=tmp, args="--term " + term)
            else:
                s.shell("cd %s && clear && TERM=%s sh -c %s" % (shlex.quote(tmp), term, shlex.quote(command)))
            settle(s, marker)
            for k in keys or []:
                if k.startswith("@"):
                    s.type(k[1:])
                elif k == "Escape" and in_vastrel:
                    # ESC is the command key: ESC ESC sends one ESC to the line.
                    s.keys("Escape")
                    s.wait_for("Command: ")
                    s.keys("Escape")
                else:
                    s.keys(k)
                time.sleep(0.3)
            settle(s)
            if in_vastrel:
                take_banner_away(s)
                if after:
                    after(s)
                settle(s)
            screens.append(looks(s))
    compare(name or command, screens[0], screens[1], keep_looks, rows)
    return screens


def check_eighty_columns(tmp):
    side_by_side(tmp, 'printf "%080d\\n" 0; printf "%080d\\n" 1; echo next; echo end-of-lines',
                 "end-of-lines", name="80-column lines")


def check_less(tmp):
    path = os.path.join(tmp, "eighty.txt")
    with open(path, "w") as f:
        for i in range(200):
            f.write(("%03d " % i + "abcdefghij" * 8)[:80] + "\n")
    side_by_side(tmp, "less eighty.txt", "000 abc", keys=["Space", "Space", "@b", "@5j"],
                 name="less with 80-column lines")


def check_man(tmp):
    side_by_side(tmp, "MANPAGER=less MANWIDTH=80 man ls", "LS(1)", keys=["Space", "@/color", "Enter"],
                 keep_looks=True, name="man ls")


def check_ls_color(tmp):
    work = os.path.join(tmp, "colours")
    os.makedirs(os.path.join(work, "adir"), exist_ok=True)
    for name, mode in (("plain.txt", 0o644), ("run.sh", 0o755), ("archive.tar", 0o644)):
        path = os.path.join(work, name)
        open(path, "w").close()
        os.chmod(path, mode)
    if not os.path.exists(os.path.join(work, "link")):
        os.symlink("plain.txt", os.path.join(work, "link"))
    side_by_side(work, "ls --color=always -1; printf '\\033[1;31mbold red\\033[0m \\033[38;5;208morange"
                       "\\033[0m \\033[48;2;10;20;30mtrue\\033[0m\\n'; echo end-of-list",
                 "end-of-list", keep_looks=True, name="ls --color")


def check_utf8(tmp):
    side_by_side(tmp, "printf 'caf\\303\\251 \\342\\200\\224 \\344\\270\\255\\346\\226\\207 "
                      "\\342\\234\\223 na\\303\\257ve\\n'; printf '%078d\\344\\270\\255x\\n' 0; echo end-utf8",
                 "end-utf8", name="UTF-8 text")


def check_top(tmp):
    """top's values change between runs: the layout is compared (which rows
    hold text, the header row) and each process row is right under the last."""
    screens = []
    for in_vastrel in (True, False):
        with Session() as s:
            command = "top -d 30"
            if in_vastrel:
                s.run_vastrel(line="exec:" + command, cwd=tmp, args="--term vt102")
            else:
                s.shell("cd %s && clear && TERM=vt102 %s" % (shlex.quote(tmp), command))
            settle(s, "PID USER")
            if in_vastrel:
                take_banner_away(s)
            screens.append([normal(r, False) for r in s.rows()])
            s.type("q")
    got, want = screens
    header = [i for i, r in enumerate(want) if "PID USER" in r]
    check(header and "PID USER" in got[header[0]], "top header: vastrel %r, tmux %r" %
          ([r for r in got if "PID" in r], header))
    check([bool(r.strip()) for r in got] == [bool(r.strip()) for r in want],
          "top rows with text differ:\n%s\n----\n%s" % ("\n".join(got), "\n".join(want)))
    for i in range(5):
        check(got[i].split(":")[0][:6] == want[i].split(":")[0][:6],
              "top row %d: %r, tmux %r" % (i, got[i], want[i]))


def check_dialog(tmp):
    if shutil.which("dialog") is None:
        print("dialog not installed: skipped")
        return
    side_by_side(tmp, "dialog --title Frame --menu 'Pick one' 12 40 4 a Apple b Banana c Cherry; echo",
                 "Cherry", keys=["Down"], keep_looks=True, name="dialog after a command window")


def check_scrollback(tmp):
    with Session() as s:
        s.run_vastrel(line="exec:seq 1 100; exec sleep 600", cwd=tmp)
        settle(s, "100")
        history = s._tmux("capture-pane", "-p", "-S", "-200", "-E", "-1", "-t", "main").stdout.split("\n")
        numbers = [line.strip() for line in history if line.strip().isdigit()]
        check(numbers == [str(n) for n in range(1, len(numbers) + 1)] and len(numbers) >= 76,
              "tmux history after 100 lines: %r" % numbers[:5] + " ... %d lines" % len(numbers))
        s.quit()


def history_numbers(s):
    text = s._tmux("capture-pane", "-p", "-S", "-", "-E", "-", "-t", "main").stdout.split("\n")
    return [int(line.strip()) for line in text if line.strip().isdigit()]


def check_long_burst(tmp):
    """seq 1 100000 in one burst: tmux's history holds every line, as plain
    tmux's does (both keep more lines than come)."""
    with Session(history=150000) as s:
        s.shell("seq 1 100000; echo burst-$((6*7))")
        settle(s, "burst-42", timeout=60)
        plain = history_numbers(s)
    with Session(history=150000) as s:
        s.run_vastrel(line="exec:seq 1 100000; echo burst-$((6*7)); exec sleep 600", cwd=tmp)
        settle(s, "burst-42", timeout=60)
        ours = history_numbers(s)
        s.quit()
    every = list(range(1, 100001))
    check(plain == every, "plain tmux history: %d lines from %r" % (len(plain), plain[:3]))
    missing = len(set(every) - set(ours))
    check(ours == every, "vastrel's history: %d lines from %r, %d missing" % (len(ours), ours[:3], missing))


def check_big_host(tmp):
    with Session(width=120, height=40) as s:
        s.run_vastrel(line="exec:tput cols; tput lines; stty size; echo size-$((6*7)); exec sleep 600", cwd=tmp)
        scr = s.wait_for("size-42")
        check("120\n40\n40 120\n" in re.sub(r" +\n", "\n", scr), "tput and stty at 120x40:\n" + scr)
        s.quit()
    if shutil.which("vim") is None:
        print("vim not installed: skipped")
        return
    with open(os.path.join(tmp, "wide.txt"), "w") as f:
        for i in range(300):
            f.write("wide line %03d %s\n" % (i, "0123456789" * (i % 12)))
    side_by_side(tmp, "vim -u NONE -N -n wide.txt", "wide line 000", width=120, height=40,
                 keys=["C-f", "@30G", "@dd", "@A appended", "Escape", "C-e"], name="vim at 120x40")


def check_unknown_charset(tmp):
    import subprocess
    from harness import VASTREL_BIN
    r = subprocess.run([os.path.abspath(VASTREL_BIN)], env=dict(os.environ, VASTREL_CHARSET="klingon"),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
    check(r.returncode == 2 and "VASTREL_CHARSET 'klingon': not latin1, cp437 or utf-8" in r.stderr,
          "VASTREL_CHARSET=klingon: exit %d, %r" % (r.returncode, r.stderr))


def main():
    tmp = temp_dir()
    cases = [check_unknown_charset, check_eighty_columns, check_utf8, check_ls_color, check_less, check_man, check_top,
             check_dialog, check_scrollback, check_long_burst, check_big_host]
    failed = 0
    for case in cases:
        started = time.monotonic()
        try:
            case(tmp)
            print("ok   %s (%.1f s)" % (case.__name__, time.monotonic() - started))
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (case.__name__, e))
    if failed:
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    main()
