#!/usr/bin/env python3
"""The keyboard of today, typed in tmux as a person would, each case run in
vastrel and beside it in plain tmux with the same keys (in vastrel a lone
ESC is the command key, so ESC ESC stands for one ESC there):

  bash     on the default line: history with Up, editing with Left and
           Delete, Alt-b moving back a word
  vim      arrows in normal and insert mode, then ESC and :wq
  dialog   a menu moved with Down
  paste    64 KiB pasted into head -c 65536 > f arrives equal
  stuck    a line whose program never reads: a big paste is dropped with a
           report, and ESC and q still work
"""
import os
import random
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, check, run_cases, temp_dir, wait_until  # noqa: E402


def start(s, in_vastrel, tmp, command=None):
    """In vastrel: the program on the default line (bash as the shell) or on
    exec:command; in tmux alone: the same command, or bash."""
    if in_vastrel:
        if command is None:
            # A home of its own: no start-up file changes the prompt "$ ".
            s.run_vastrel(cwd=tmp, env={"SHELL": "/bin/bash", "HOME": tmp})
            s.wait_for("Type ESCape for Menu")
        else:
            s.run_vastrel(line="exec:" + command, cwd=tmp)
    else:
        s.shell("cd %s && clear && %s" % (tmp, command or "bash --norc --noprofile"))


def escape(s, in_vastrel):
    """One ESC to the program: in vastrel ESC opens the prompt and ESC there
    sends it."""
    s.keys("Escape")
    if in_vastrel:
        s.wait_for("Command: ")
        s.keys("Escape")
        s.wait_gone("Command: ")


def prompt(s, typed=""):
    """Waits for the shell's prompt ($ or #, whatever the system's start-up
    files make of it) on the last row that holds anything, followed by typed."""
    def ready():
        rows = [r.rstrip() for r in s.rows() if r.strip()]
        return rows and re.search(r"[$#] " + re.escape(typed) + "$", rows[-1] + (" " if not typed else ""))
    wait_until(ready, 15, "the prompt%s; screen:\n%s" % (" and " + typed if typed else "", s.screen()))


def line_shown(s, text, timeout=15):
    """Waits until some screen row is exactly text."""
    wait_until(lambda: any(r.rstrip() == text for r in s.rows()), timeout,
               "a row reading %r; screen:\n%s" % (text, s.screen()))


def bash_editing(in_vastrel):
    tmp = temp_dir()
    with Session() as s:
        start(s, in_vastrel, tmp)
        prompt(s)
        s.shell("echo hello-world")
        line_shown(s, "hello-world")
        # Up brings the line back; six Lefts go before "-world", Delete takes "-".
        s.keys("Up")
        prompt(s, "echo hello-world")
        s.keys("Left", "Left", "Left", "Left", "Left", "Left", "DC", "Enter")
        line_shown(s, "helloworld")
        # Alt-b moves back a word: the X lands before "two".
        s.type("echo one two")
        prompt(s, "echo one two")
        s.keys("M-b")
        s.type("X")
        s.keys("Enter")
        line_shown(s, "one Xtwo")
        check("Command: " not in s.screen(), "Alt-b opened the prompt:\n" + s.screen())
        if in_vastrel:
            check(s.quit() == 0, "quit")


def vim_arrows(in_vastrel):
    if shutil.which("vim") is None:
        return "vim not installed"
    tmp = temp_dir()
    path = os.path.join(tmp, "words.txt")
    with open(path, "w") as f:
        f.write("alpha\nbravo\ncharlie\n")
    with Session() as s:
        start(s, in_vastrel, tmp, "vim -u NONE -N -n words.txt")
        s.wait_for("charlie", timeout=15)
        # Normal mode: down twice, right twice; insert X; in insert mode up
        # once and Y; then ESC and :wq.
        for k in ("Down", "Down", "Right", "Right"):
            s.keys(k)
            time.sleep(0.1)
        s.type("iX")
        s.wait_for("chXarlie")
        s.keys("Up")
        time.sleep(0.1)
        s.type("Y")
        s.wait_for("braYvo")
        escape(s, in_vastrel)
        s.type(":wq")
        s.keys("Enter")
        wait_until(lambda: "braYvo" in open(path).read(), 15, "vim to write the file")
        if in_vastrel:
            check(s.quit() == 0, "quit")
    with open(path) as f:
        return f.read()


def dialog_menu(in_vastrel):
    if shutil.which("dialog") is None:
        return "dialog not installed"
    tmp = temp_dir()
    choice = os.path.join(tmp, "choice.txt")
    with Session() as s:
        start(s, in_vastrel, tmp,
              "dialog --menu Pick 12 40 4 a Apple b Banana c Cherry d Damson 2>choice.txt")
        s.wait_for("Damson", timeout=15)

        def on_row(word):
            # The chosen item is drawn in other colours or reverse: an SGR
            # sequence comes right before its word, on no other item.
            def there():
                shown = s._tmux("capture-pane", "-p", "-e", "-t", "main").stdout
                return re.search("\x1b\\[[0-9;]*m" + word, shown)
            wait_until(there, 15, "%s to be chosen; screen:\n%s" % (word, s.screen()))

        on_row("Apple")
        s.keys("Down")
        on_row("Banana")
        s.keys("Down")
        on_row("Cherry")
        s.keys("Enter")
        wait_until(lambda: os.path.exists(choice) and os.path.getsize(choice) > 0, 15,
                   "dialog's choice")
        if in_vastrel:
            check(s.quit() == 0, "quit")
    with open(choice) as f:
        return f.read()


def paste_data(size, seed):
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-_=+/"
    out = []
    while sum(len(x) for x in out) < size:
        out.append("".join(rng.choice(alphabet) for _ in range(63)) + "\n")
    return "".join(out)[:size].encode()


def paste(in_vastrel):
    tmp = temp_dir()
    data = paste_data(65536, 3)
    src = os.path.join(tmp, "paste.txt")
    with open(src, "wb") as f:
        f.write(data)
    out = os.path.join(tmp, "f")
    with Session() as s:
        start(s, in_vastrel, tmp, "head -c 65536 > f" if not in_vastrel else None)
        if in_vastrel:
            prompt(s)
            s.shell("head -c 65536 > f")
        time.sleep(0.5)
        s._tmux("load-buffer", src)
        s._tmux("paste-buffer", "-t", "main")  # line feeds as CR, as a terminal sends Enter
        wait_until(lambda: os.path.exists(out) and os.path.getsize(out) >= len(data), 60,
                   "the paste to arrive")
        if in_vastrel:
            prompt(s)
            check(s.quit() == 0, "quit")
    with open(out, "rb") as f:
        got = f.read()
    check(got == data, "%s: %d bytes arrived, %s" %
          ("vastrel" if in_vastrel else "tmux", len(got),
           "equal" if got == data else "not equal to the paste"))


def stuck_line():
    tmp = temp_dir()
    big = os.path.join(tmp, "big.txt")
    with open(big, "wb") as f:
        f.write(paste_data(200000, 4))
    with Session() as s:
        s.run_vastrel(line="exec:exec sleep 600", cwd=tmp)
        s.wait_for("Type ESCape for Menu")
        s._tmux("load-buffer", big)
        s._tmux("paste-buffer", "-t", "main")
        s.wait_for("Line not taking characters", timeout=30)
        s.keys("Escape")
        s.wait_for("Command: ", timeout=15)
        s.type("q")
        scr = s.wait_for("EXIT=", timeout=15)
        check("EXIT=0;" in scr, "quit from a stuck line:\n" + scr)


def both(fn):
    def run():
        ours = fn(True)
        peer = fn(False)
        check(ours == peer, "vastrel %r, tmux alone %r" % (ours, peer))
    return run


def main():
    run_cases([
        ("bash history, editing and Alt-b", lambda: (bash_editing(True), bash_editing(False))),
        ("vim arrows and ESC :wq", both(vim_arrows)),
        ("dialog menu with Down", both(dialog_menu)),
        ("64 KiB paste into head -c", lambda: (paste(True), paste(False))),
        ("a line that takes nothing", stuck_line),
    ])


if __name__ == "__main__":
    main()
