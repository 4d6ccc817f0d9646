"""Drives the real vastrel binary as a person would: a shell in tmux, keys
typed with send-keys, the screen read with capture-pane.

Typical use:

    with Session() as s:
        s.run_vastrel(line="exec:/bin/sh", cwd=tmpdir)
        s.wait_for("Type ESCape for Menu")
        s.keys("Escape")          # tmux key names, or
        s.type("?")               # literal text
        s.wait_for("Full Duplex")
        s.quit()                  # ESC q, then waits for the shell and the exit code
"""
import os
import re
import sys
import shlex
import subprocess
import tempfile
import time
import uuid

VASTREL_BIN = os.environ.get("VASTREL_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "vastrel")
VASTREL_PATCH_BIN = os.environ.get("VASTREL_PATCH_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "vastrel-patch")


class Failure(AssertionError):
    pass


class Session:
    """A tmux server of its own with one 80x24 window running a plain shell."""

    def __init__(self, width=80, height=24, env=None, history=None):
        self.socket = "vastrel-e2e-" + uuid.uuid4().hex[:10]
        self.width = width
        self.height = height
        base_env = {"PS1": "$ ", "LANG": "C.UTF-8", "TERM": "xterm-256color"}
        if env:
            base_env.update(env)
        envs = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in base_env.items())
        # history: lines tmux keeps above its screen (tmux's own default without)
        first = ["set-option", "-g", "history-limit", str(history), ";"] if history else []
        self._tmux(*first, "new-session", "-d", "-s", "main", "-x", str(width), "-y", str(height),
                   "env -i PATH=%s HOME=%s %s bash --norc --noprofile" %
                   (shlex.quote(os.environ.get("PATH", "/usr/bin:/bin")),
                    shlex.quote(os.environ.get("HOME", "/tmp")), envs))
        self._tmux("set-option", "-g", "status", "off")
        self.wait_for(r"^\$\s*$", timeout=10, regex=True)

    # -- tmux plumbing --
    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def close(self):
        self._tmux("kill-server", check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0] is not None:
            print("---- screen at failure ----")
            print(self.screen())
            print("---------------------------")
        self.close()

    # -- typing --
    def type(self, text):
        """Types literal text."""
        self._tmux("send-keys", "-t", "main", "-l", text)

    def keys(self, *names):
        """Presses tmux-named keys: Escape, Enter, C-r, F1, Up ..."""
        self._tmux("send-keys", "-t", "main", *names)

    def shell(self, command):
        """Types a command line into the shell and presses Enter."""
        self.type(command)
        self.keys("Enter")

    # -- reading --
    def screen(self):
        return self._tmux("capture-pane", "-p", "-t", "main").stdout

    def rows(self):
        text = self.screen().split("\n")
        return (text + [""] * self.height)[: self.height]

    def wait_for(self, pattern, timeout=10.0, regex=False):
        """Waits until the screen shows pattern; returns the screen."""
        deadline = time.monotonic() + timeout
        while True:
            scr = self.screen()
            found = re.search(pattern, scr, re.M) if regex else pattern in scr
            if found:
                return scr
            if time.monotonic() > deadline:
                raise Failure("timed out after %.1fs waiting for %r; screen:\n%s" %
                              (timeout, pattern, scr))
            time.sleep(0.05)

    def wait_gone(self, pattern, timeout=10.0):
        deadline = time.monotonic() + timeout
        while pattern in self.screen():
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %r to go; screen:\n%s" %
                              (pattern, self.screen()))
            time.sleep(0.05)

    # -- the program --
    def run_vastrel(self, line=None, cwd=None, env=None, binary=None, args=""):
        """Starts vastrel from the shell; its exit code is printed as EXIT=n;."""
        parts = []
        if cwd:
            parts.append("cd %s &&" % shlex.quote(cwd))
        allenv = dict(env or {})
        if line is not None:
            allenv["VASTREL_LINE"] = line
        for k, v in allenv.items():
            parts.append("%s=%s" % (k, shlex.quote(v)))
        parts.append(shlex.quote(binary or os.path.abspath(VASTREL_BIN)))
        if args:
            parts.append(args)
        # The ";" ends the code: the shell may print it over what the program left
        # on that row.
        self.shell("clear; " + " ".join(parts) + "; echo \"EXIT=$?;\"")

    def quit(self, timeout=10.0):
        """ESC q; returns the exit code the shell printed."""
        self.keys("Escape")
        # The q only once the prompt is up: an ESC still unread when the q
        # comes would reach the program with it, as the Alt-q a host sends.
        self.wait_for("Command:", timeout=timeout)
        self.type("q")
        scr = self.wait_for(r"EXIT=(\d+);", timeout=timeout, regex=True)
        return int(re.search(r"EXIT=(\d+);", scr).group(1))

    def exit_code(self, timeout=10.0):
        scr = self.wait_for(r"EXIT=(\d+);", timeout=timeout, regex=True)
        return int(re.search(r"EXIT=(\d+);", scr).group(1))


def command(session, letter, prompt=None, timeout=10):
    """Opens the command prompt with ESC, presses a command letter and waits
    for the command's prompt (when given); returns the screen."""
    session.keys("Escape")
    scr = session.wait_for("Command: ", timeout=timeout)
    session.type(letter)
    if prompt:
        scr = session.wait_for(prompt, timeout=timeout)
    return scr


def temp_dir(prefix="vastrel-e2e-"):
    return tempfile.mkdtemp(prefix=prefix)


def line_rate(fd):
    """The (input, output) bit rates of a tty, read with TCGETS2 as the
    kernel keeps them: any rate, not only the termios table's."""
    import fcntl
    import struct
    size = 44  # struct termios2: four flags, c_line, 19 c_cc, two speeds
    tcgets2 = 0x80000000 | (size << 16) | (ord("T") << 8) | 0x2A
    data = fcntl.ioctl(fd, tcgets2, b"\0" * size)
    return struct.unpack_from("<II", data, 36)


def wait_until(condition, timeout=10.0, what="a condition"):
    """Polls condition() until it returns a true value; returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_cases(cases):
    """Runs (name, fn) cases; prints each failure; exits 1 if any failed."""
    failed = 0
    for name, fn in cases:
        started = time.monotonic()
        try:
            fn()
            print("ok   %s (%.1f s)" % (name, time.monotonic() - started))
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (name, e))
    if failed:
        sys.exit(1)
    print("PASS")
