"""The command menu as a new user meets it: the real vastrel in tmux on an
exec: line running a shell.  The banner, the menu after two seconds, the
status screen, settings changes that the status screen then shows, clear
screen, and quit with exit code 0 and the host shell left as it was."""
import sys
import time

from harness import Session, Failure, check, temp_dir, wait_until

BANNER = "Vastrel - Quarrendel  5 November 1985  v3.4    -    Type ESCape for Menu"

MENU_ROWS = {
    3: "           FILE TRANSFER                    CHARACTER AND LINE PROTOCOL",
    4: "   R ... Receive file(s)                      F ... Full/Half Duplex",
    5: "   T ... Transmit file(s)                     M ... Linefeeds On/Off",
    6: "   N ... Select file transfer mode            I ... Terminal Type",
    7: "                                              V ... Set Parity",
    8: "           SYSTEM",
    9: "   Q ... Quit to DOS                               MODEM",
    10: "   ? ... List Vastrel Status                  X ... Disconnect",
    11: "   C ... Save Conversation                    B ... Set Baud Rate",
    12: "   S ... Stop Save Convers.                   - ... Line BREAK",
    13: "   D ... Phone directory                      L ... Framing, Flow control",
    14: "           FILES                                     SPECIAL",
    15: "   Y ... List disk files                      ! ... Clear the screen",
    16: "   W ... Type (view) a file                   O ... Open the line again",
    17: "   K ... Delete disk file(s)",
    19: "          Vastrel - Quarrendel  5 November 1985  Version 3.4",
}


TOP = "\u250c" + "\u2500" * 78 + "\u2510"
BOTTOM = "\u2514" + "\u2500" * 78 + "\u2518"
SIDE = "\u2502"


def check_frame(rows, bottom):
    """The window over rows 0 to bottom is drawn with line-drawing characters."""
    check(rows[0] == TOP, "frame top row reads %r" % rows[0])
    check(rows[bottom] == BOTTOM, "frame bottom row %d reads %r" % (bottom, rows[bottom]))
    for row in range(1, bottom):
        check(len(rows[row]) == 80 and rows[row][0] == SIDE and rows[row][79] == SIDE,
              "frame sides of row %d: %r" % (row, rows[row]))


def at(rows, row, col, text):
    """Does the screen hold text at row, col?"""
    return rows[row][col:col + len(text)] == text


def expect_at(s, row, col, text, timeout=5.0):
    deadline = time.monotonic() + timeout
    while True:
        rows = s.rows()
        if at(rows, row, col, text):
            return rows
        if time.monotonic() > deadline:
            raise Failure("row %d, column %d: expected %r, found %r" %
                          (row, col, text, rows[row][col:col + len(text)]))
        time.sleep(0.05)


def open_prompt(s):
    s.keys("Escape")
    return expect_at(s, 1, 3, "Command: ")


def check_banner(s):
    rows = expect_at(s, 1, 3, BANNER, timeout=10)
    check_frame(rows, 3)


def check_menu_timing(s):
    opened = time.monotonic()
    open_prompt(s)
    time.sleep(1.0)
    check("FILE TRANSFER" not in s.screen(), "the menu came up before two seconds")
    s.wait_for("FILE TRANSFER", timeout=5)
    waited = time.monotonic() - opened
    check(waited >= 1.8, "the menu came up after %.2f s, before two seconds" % waited)
    rows = s.rows()
    for row, text in MENU_ROWS.items():
        check(at(rows, row, 1, text), "menu row %d reads %r" % (row, rows[row]))
    for row in (18,):
        check(rows[row][1:79].strip() == "", "menu row %d is not empty: %r" % (row, rows[row]))
    check(at(rows, 1, 3, "Command: "), "no Command: over the menu: %r" % rows[1])
    check_frame(rows, 20)


def check_status(s, expected):
    """? at an open prompt; expected maps rows to the texts at column 2."""
    s.type("?")
    rows = expect_at(s, 1, 3, "Type ESCape to continue: ")
    for row, text in expected.items():
        check(at(rows, row, 2, text), "status row %d reads %r, expected %r" %
              (row, rows[row], text))
    check(at(rows, 12, 2, "KERMIT: packets "), "status row 12 reads %r" % rows[12])
    check_frame(rows, 14)
    return rows


def close_status(s, remote_text):
    s.keys("Escape")
    s.wait_gone("Type ESCape to continue: ")
    s.wait_for(remote_text)
    check("Full Duplex" not in s.screen() and "FILE TRANSFER" not in s.screen(),
          "the status screen or menu was not taken away:\n" + s.screen())


def main():
    work = temp_dir()
    with Session() as s:
        s.run_vastrel(line="exec:/bin/sh", cwd=work)
        check_banner(s)

        # The remote shell's own output, which the windows must give back.
        s.type("echo marker-$((6*7))")
        s.keys("Enter")
        s.wait_for("marker-42")

        check_menu_timing(s)
        check_status(s, {
            3: "Full Duplex",
            4: "Linefeeds Disabled",
            6: "Not collecting text",
            7: "1200 baud    8N1, no flow control",
            8: "Terminal Type is VT102  ",
            9: "No Parity  ",
            10: "Command Key is ^[, ESC ",
            11: "File Transfer Method: SOLVAR - CRC   ",
            13: "Line exec:/bin/sh",
        })
        check(at(s.rows(), 5, 2, "Cursor is at line "), "no cursor line on the status screen")
        close_status(s, "marker-42")

        # A key bound to nothing brings the menu at once; Enter gives the screen back.
        open_prompt(s)
        s.type("z")
        s.wait_for("FILE TRANSFER", timeout=1.0)
        s.keys("Enter")
        s.wait_gone("FILE TRANSFER")
        s.wait_for("marker-42")

        # Settings: KERMIT, half duplex, 19200 baud; each shows its value on row 1.
        open_prompt(s)
        s.type("n")
        expect_at(s, 1, 3, "SOLVAR - CRC   :  A)scii S)olvar M)odem7 X)modem K)ermit")
        # The keys beyond the design's row, on a second row of a deeper frame.
        rows = expect_at(s, 2, 21, "Y)modem Z)modem  1)K blocks  G) YMODEM-g")
        check_frame(rows, 3)
        s.type("k")
        expect_at(s, 1, 3, "KERMIT         :  A)scii")
        s.keys("Enter")
        # The question goes: the value stays alone on the row, up to the frame,
        # whose bottom is back on row 2.
        expect_at(s, 1, 3, "KERMIT".ljust(76) + SIDE)
        rows = wait_until(lambda: (lambda r: r if r[2] == BOTTOM and r[3] != BOTTOM else None)(
            s.rows()), 5, "the frame's bottom back on row 2 and row 3 repainted")
        check_frame(rows, 2)

        open_prompt(s)
        s.type("f")
        expect_at(s, 1, 3, "Full Duplex:  F)ull, H)alf: ")
        s.type("h")
        expect_at(s, 1, 3, "Half Duplex:  F)ull, H)alf: ")
        s.keys("Enter")

        open_prompt(s)
        s.type("b")
        expect_at(s, 1, 3, "1200 baud  50 to 4000000, CR] ")
        s.type("19200")
        s.keys("Enter")
        expect_at(s, 1, 3, "19200 baud ")

        open_prompt(s)
        check_status(s, {
            3: "Half Duplex",
            7: "19200 baud ",
            11: "File Transfer Method: KERMIT         ",
        })
        close_status(s, "marker-42")

        # Clear screen: the remote text goes, the report stays on the message row.
        open_prompt(s)
        s.type("!")
        expect_at(s, 1, 3, "Screen Cleared")
        s.wait_gone("marker-42")
        # The remote goes on from the bottom row; typing ages the report away.
        s.type("echo after-$((1+1))")
        s.keys("Enter")
        s.wait_for("after-2")
        s.wait_gone("Screen Cleared")
        rows = s.rows()
        check(rows[22].startswith("after-2"), "after the clear the output is not at the bottom:\n"
              + s.screen())
        check(all(r.strip() == "" for r in rows[:21]), "rows above the new output are not empty:\n"
              + s.screen())

        code = s.quit()
        check(code == 0, "exit code %d" % code)

        # The host shell works and its terminal modes are as before.
        s.shell("echo STTY=$(stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo|isig)$' "
                "| sort | tr '\\n' ,)")
        s.wait_for("STTY=echo,icanon,isig,")
        s.shell("echo alive-$((2+3))")
        s.wait_for("alive-5")
    print("test_menu: ok")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("test_menu: FAILED: %s" % failure)
        sys.exit(1)
