"""The phone directory with the real binary in tmux: an entry opened by its
name dials the fake Hayes modem (tests/tools/fake_modem.py) on a pty and
the session runs through it; X escapes the modem (+++) and hangs it up
(ATH0); the D window opens another entry, whose BUSY is dialed again;
the command line wins over the entry; a device named by a bare word where
it lies is a line; an entry opened at D does not keep the last one's
settings; a script given for a call that did not connect does not run;
a bad line of the file ends the
start with its file and line number; --list on a machine without ports."""
import os
import subprocess
import sys
import time

from harness import (VASTREL_BIN, Session, check, command, run_cases, temp_dir, wait_until)

BINARY = os.path.abspath(VASTREL_BIN)
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")


class Modem:
    def __init__(self, directory, *answers):
        self.link = os.path.join(directory, "modem")
        self.log = os.path.join(directory, "modem.log")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(TOOLS, "fake_modem.py"), self.link, self.log] + list(answers))
        wait_until(lambda: os.path.lexists(self.link), 10, "the modem's pty")

    def commands(self):
        try:
            with open(self.log) as f:
                return f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []

    def close(self):
        self.proc.kill()
        self.proc.wait()


def make_config(text):
    home = temp_dir("vastrel-dir-")
    os.makedirs(os.path.join(home, "vastrel"))
    with open(os.path.join(home, "vastrel", "Vastrel.P"), "w") as f:
        f.write(text)
    return home


def directory_text(modem):
    return ("# test systems\n"
            "[bbs]\nline = %s\nnumber = 5551\nbaud = 9600\ndescription = the fake board\n"
            "[busy]\nline = %s\nnumber = 5552\nredial = 1\n"
            "[shell]\nline = exec:echo SHELL-ENTRY; exec cat\nbaud = 19200\n" % (modem.link, modem.link))


def dial_by_name_and_hang_up():
    work = temp_dir()
    modem = Modem(work, "5551=CONNECT 9600", "5552=BUSY")
    try:
        config = make_config(directory_text(modem))
        with Session() as s:
            s.run_vastrel(cwd=work, env={"XDG_CONFIG_HOME": config}, args="bbs")
            s.wait_for("CONNECT 9600", timeout=15)
            s.wait_for("Welcome to the fake board", timeout=10)
            check(modem.commands()[:2] == ["ATZ", "ATDT5551"], "commands: %r" % modem.commands())
            s.type("hello modem")
            s.wait_for("hello modem")
            command(s, "x")
            wait_until(lambda: "ATH0" in modem.commands(), 15, "ATH0 after +++")
            cmds = modem.commands()
            check(cmds[-2:] == ["+++", "ATH0"], "commands: %r" % cmds)
            # The D window: the second entry, dialed again after BUSY.
            command(s, "d", "Directory:")
            scr = s.wait_for("the fake board")
            check("  2  busy           5552" in scr, "the window:\n" + scr)
            s.type("2")
            s.keys("Enter")
            s.wait_for("BUSY - dialing again in 5 s (1 of 1)", timeout=10)
            s.wait_for("busy: no connection after BUSY", timeout=20)
            check(modem.commands().count("ATDT5552") == 2, "commands: %r" % modem.commands())
            check(s.quit() == 0, "exit code")
    finally:
        modem.close()


def a_device_by_its_bare_name_and_d_after_an_entry():
    work = temp_dir()
    modem = Modem(work, "5551=CONNECT 9600")
    try:
        config = make_config(directory_text(modem) + "[even]\nline = exec:exec cat\nparity = even\n")
        # "modem" lies in the working folder: a line, not an unknown entry.
        with Session() as s:
            s.run_vastrel(cwd=work, env={"XDG_CONFIG_HOME": config}, args="modem")
            s.type("ATI")
            s.keys("Enter")
            wait_until(lambda: "ATI" in modem.commands(), 10, "ATI at the modem")
            check(s.quit() == 0, "exit code")
        # An entry with parity, then D to the modem's: the parity does not
        # stay, so the modem reads its commands.
        with Session() as s:
            s.run_vastrel(cwd=work, env={"XDG_CONFIG_HOME": config}, args="even")
            command(s, "d", "Directory:")
            s.wait_for("the fake board")
            s.type("1")
            s.keys("Enter")
            s.wait_for("CONNECT 9600", timeout=15)
            check(modem.commands()[-2:] == ["ATZ", "ATDT5551"], "commands: %r" % modem.commands())
            check(s.quit() == 0, "exit code")
    finally:
        modem.close()


def a_script_for_a_call_that_did_not_connect():
    work = temp_dir()
    modem = Modem(work, "5552=BUSY")
    try:
        config = make_config("[busy]\nline = %s\nnumber = 5552\nredial = 0\n" % modem.link)
        with open(os.path.join(work, "hello.lua"), "w") as f:
            f.write("send('hello\\r')\nexpect('hello')\n")
        r = subprocess.run([BINARY, "--script", "hello.lua", "busy"], cwd=work, stdin=subprocess.DEVNULL,
                           env=dict(os.environ, XDG_CONFIG_HOME=config), capture_output=True, text=True,
                           timeout=60)
        check(r.returncode == 1 and "busy: not connected; hello.lua did not run" in r.stderr,
              "status %d, stderr %r" % (r.returncode, r.stderr))
        check("HELLO" not in modem.commands(), "the script talked to the modem: %r" % modem.commands())
    finally:
        modem.close()


def command_line_wins_over_the_entry():
    config = make_config("[shell]\nline = exec:echo SHELL-ENTRY; exec cat\nbaud = 19200\nparity = even\n")
    with Session() as s:
        s.run_vastrel(cwd=temp_dir(), env={"XDG_CONFIG_HOME": config}, args="--baud 2400 shell")
        s.wait_for("SHELL-ENTRY")
        command(s, "?", "Full Duplex")
        scr = s.wait_for("2400 baud")
        check("Even Parity" in scr, "the entry's parity:\n" + scr)
        s.keys("Escape")
        check(s.quit() == 0, "exit code")


def bad_file_and_unknown_entry():
    config = make_config("[a]\nline = exec:cat\n\nbaud = quick\n")
    r = subprocess.run([BINARY, "a"], env=dict(os.environ, XDG_CONFIG_HOME=config),
                       capture_output=True, text=True, timeout=10)
    told = "%s/vastrel/Vastrel.P:4: baud 'quick': not a rate from 50 to 4000000" % config
    check(r.returncode == 2 and told in r.stderr, "bad file: %d %r" % (r.returncode, r.stderr))
    config = make_config("[a]\nline = exec:cat\n")
    r = subprocess.run([BINARY, "nosuch"], env=dict(os.environ, XDG_CONFIG_HOME=config),
                       capture_output=True, text=True, timeout=10)
    check(r.returncode == 2 and "no line or entry 'nosuch'" in r.stderr,
          "unknown entry: %d %r" % (r.returncode, r.stderr))
    other = os.path.join(temp_dir(), "mine.ini")
    r = subprocess.run([BINARY, "--directory", other, "a"], capture_output=True, text=True, timeout=10)
    check(r.returncode == 2 and other + ": no such file" in r.stderr,
          "--directory missing: %d %r" % (r.returncode, r.stderr))


def list_without_ports():
    empty = temp_dir()
    r = subprocess.run([BINARY, "--list"], env=dict(os.environ, VASTREL_DEV=empty),
                       capture_output=True, text=True, timeout=10)
    check(r.returncode == 0 and r.stdout == "", "--list: %d %r" % (r.returncode, r.stdout))
    # A by-id name and a USB port: the name with its device, then the port not named.
    os.makedirs(os.path.join(empty, "serial", "by-id"))
    target = os.path.join(empty, "ttyUSB1")
    open(target, "w").close()
    open(os.path.join(empty, "ttyUSB0"), "w").close()
    os.symlink(target, os.path.join(empty, "serial", "by-id", "usb-FTDI_FT232R-if00"))
    r = subprocess.run([BINARY, "--list"], env=dict(os.environ, VASTREL_DEV=empty),
                       capture_output=True, text=True, timeout=10)
    expected = "%s/serial/by-id/usb-FTDI_FT232R-if00 -> %s\n%s/ttyUSB0\n" % (empty, target, empty)
    check(r.returncode == 0 and r.stdout == expected, "--list: %d %r" % (r.returncode, r.stdout))


run_cases([
    ("an entry by name dials the modem, X hangs it up, D opens another", dial_by_name_and_hang_up),
    ("a device by its bare name; D after an entry with parity",
     a_device_by_its_bare_name_and_d_after_an_entry),
    ("a script for a call that did not connect does not run", a_script_for_a_call_that_did_not_connect),
    ("the command line wins over the entry", command_line_wins_over_the_entry),
    ("a bad file and an unknown entry end the start", bad_file_and_unknown_entry),
    ("--list", list_without_ports),
])
