"""What the remote asks of the host terminal reaches tmux, and the program's
own prompt takes it back while it is up:

  paste    the remote asks for paste brackets: a paste from tmux
           (paste-buffer -p) reaches it bracketed; without them, bare
  cursor   the remote hides the cursor: tmux's cursor is hidden, shown while
           the command prompt is up, hidden again after it; mouse reports
           likewise asked of tmux, and not while the prompt is up
  title    the remote sets the window title with control characters in it:
           tmux's pane title holds the printable ones; after the quit tmux's
           own title is back"""
import time

from harness import Session, check, run_cases, temp_dir, wait_until

CAT = "exec:stty -echo -icanon; printf '%s'; exec cat -v"


def flags(s):
    out = s._tmux("display", "-p", "-t", "main", "#{cursor_flag} #{mouse_any_flag}").stdout.split()
    return out[0] == "1", out[1] == "1"


def paste_case():
    for asked, shown in ((True, "^[[200~pasted text^[[201~"), (False, "pasted text")):
        with Session() as s:
            s.run_vastrel(line=CAT % ("\\033[?2004hREADY\\n" if asked else "READY\\n"), cwd=temp_dir())
            s.wait_for("READY")
            # The host is asked for brackets once the screen is drawn.
            time.sleep(0.3)
            s._tmux("set-buffer", "pasted text")
            s._tmux("paste-buffer", "-p", "-t", "main")
            scr = s.wait_for("pasted text")
            check(shown in scr and (asked or "^[[200~" not in scr),
                  "brackets %s: the remote got:\n%s" % ("asked" if asked else "not asked", scr))
            s.quit()


def cursor_case():
    with Session() as s:
        s.run_vastrel(line=CAT % "\\033[?25l\\033[?1002h\\033[?1006hREADY\\n", cwd=temp_dir())
        s.wait_for("READY")
        wait_until(lambda: flags(s) == (False, True), what="the cursor hidden and mouse reports asked")
        s.keys("Escape")
        s.wait_for("Command:")
        wait_until(lambda: flags(s) == (True, False), what="the cursor shown and no reports at the prompt")
        s.keys("Enter")
        wait_until(lambda: flags(s) == (False, True), what="the remote's modes again after the prompt")
        s.quit()
        wait_until(lambda: flags(s) == (True, False), what="the cursor shown and no reports after the quit")


def title_case():
    with Session() as s:
        own = s._tmux("display", "-p", "-t", "main", "#{pane_title}").stdout.strip()
        s.run_vastrel(line=CAT % "\\033]2;remote \\001ti\\302\\233tle\\007READY\\n", cwd=temp_dir())
        s.wait_for("READY")
        title = lambda: s._tmux("display", "-p", "-t", "main", "#{pane_title}").stdout.strip()
        wait_until(lambda: title() == "remote title", what="the remote's title (now %r)" % title())
        s.quit()
        wait_until(lambda: title() == own, what="tmux's own title %r again" % own)


def main():
    run_cases([
        ("a paste reaches the remote bracketed when it asked", paste_case),
        ("the hidden cursor and mouse reports, and the prompt's own", cursor_case),
        ("the remote's title, printable only, and tmux's own after", title_case),
    ])


if __name__ == "__main__":
    main()
