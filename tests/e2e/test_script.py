"""Scripts with the real binary: without a terminal (standard output a
pipe, as in CI) against exec: shells (send/expect, an expect that times
out, the exit status), a broken script told with its file and line, files
sent and received by script with C-Kermit and lrzsz; with a terminal in
tmux, the session on the screen while the script runs and the command key
handing the line to the user; a phone directory entry's login script."""
import os
import signal
import subprocess
import time

from harness import VASTREL_BIN, Session, check, run_cases, temp_dir

BINARY = os.path.abspath(VASTREL_BIN)


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def vastrel(args, cwd, timeout=60):
    return subprocess.run([BINARY] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout)


def send_expect_and_status():
    work = temp_dir()
    write(work, "s.lua",
          "send('echo sum-$((40+2))\\r')\n"
          "local all, n = expect('sum%-(%d+)')\n"
          "if n ~= '42' then exit(5) end\n"
          "if expect('nothing like this', 1) ~= nil then exit(6) end\n"
          "log('seen ' .. all)\n"
          "send('printf \"\\\\033[1mbold\\\\033[0m\\\\n\"\\r')\n"
          "expect('bold')\n"
          "exit(3)\n")
    r = vastrel(["--script", "s.lua", "exec:PS1='$ ' sh"], work)
    out = r.stdout.decode(errors="replace")
    check(r.returncode == 3, "exit status %d; stderr %r" % (r.returncode, r.stderr))
    check("sum-42" in out and "\x1b" not in out and "\r" not in out, "stdout: %r" % out)
    check(b"seen sum-42" in r.stderr, "log: %r" % r.stderr)
    # The end of the script is status 0.
    write(work, "end.lua", "send('true\\r')\n")
    r = vastrel(["--script", "end.lua", "exec:cat"], work)
    check(r.returncode == 0, "ended script: %d %r" % (r.returncode, r.stderr))
    # A signal ends it with 128 and the signal's number.
    write(work, "long.lua", "send('ready\\r')\nexpect('never', 600)\n")
    p = subprocess.Popen([BINARY, "--script", "long.lua", "exec:cat"], cwd=work, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = b""
    deadline = time.monotonic() + 20
    while b"ready" not in seen and time.monotonic() < deadline:
        seen += os.read(p.stdout.fileno(), 100)
    p.send_signal(signal.SIGTERM)
    check(p.wait(timeout=20) == 128 + signal.SIGTERM, "status after SIGTERM: %r" % p.returncode)


def broken_scripts():
    work = temp_dir()
    cases = [
        ("syntax.lua", "send('a')\nif then\n", "vastrel: syntax.lua:2: unexpected symbol near 'then'"),
        ("runtime.lua", "send('a')\n\nlocal t = nil\nprint(t.x)\n",
         "vastrel: runtime.lua:4: attempt to index a nil value (local 't')"),
        ("nofile.lua", None, "vastrel: nofile.lua: No such file or directory"),
        ("unsafe.lua", "os.execute('touch pwned')\n", "vastrel: unsafe.lua:1: attempt to call a nil value"),
    ]
    for name, text, told in cases:
        if text is not None:
            write(work, name, text)
        r = vastrel(["--script", name, "exec:cat"], work)
        err = r.stderr.decode(errors="replace")
        check(r.returncode == 1 and told in err, "%s: %d %r" % (name, r.returncode, err))
    check(not os.path.exists(os.path.join(work, "pwned")), "os.execute ran")


def transfers_by_script():
    work = temp_dir()
    far = temp_dir()
    data = os.urandom(70000)
    with open(os.path.join(work, "image.bin"), "wb") as f:
        f.write(data)
    with open(os.path.join(far, "remote.bin"), "wb") as f:
        f.write(data[:30000])
    write(work, "x.lua",
          "local sent = transfer('send', 'kermit', 'image.bin')\n"
          "local none = transfer('send', 'kermit', 'missing.bin')\n"
          "if not sent or none then exit(4) end\n")
    r = vastrel(["--script", "x.lua", "exec:cd %s && kermit -Y -q -i -r" % far], work)
    check(r.returncode == 0, "kermit send: %d %r" % (r.returncode, r.stderr))
    with open(os.path.join(far, "image.bin"), "rb") as f:
        check(f.read() == data, "the file C-Kermit received")
    os.makedirs(os.path.join(work, "in"))
    write(work, "r.lua", "if not transfer('receive', 'kermit', 'in') then exit(4) end\n")
    r = vastrel(["--script", "r.lua", "exec:cd %s && kermit -Y -q -i -s remote.bin" % far], work)
    check(r.returncode == 0, "kermit receive: %d %r" % (r.returncode, r.stderr))
    with open(os.path.join(work, "in", "remote.bin"), "rb") as f:
        check(f.read() == data[:30000], "the file received from C-Kermit")
    # A YMODEM batch from sb, into a directory.
    os.makedirs(os.path.join(work, "batch"))
    write(work, "y.lua", "if not transfer('receive', 'ymodem', 'batch') then exit(4) end\n")
    r = vastrel(["--script", "y.lua", "exec:cd %s && sb -q remote.bin 2>/dev/null" % far], work)
    check(r.returncode == 0, "ymodem receive: %d %r" % (r.returncode, r.stderr))
    with open(os.path.join(work, "batch", "remote.bin"), "rb") as f:
        check(f.read() == data[:30000], "the file received from sb")
    write(work, "z.lua", "if not transfer('send', 'zmodem', 'image.bin') then exit(4) end\n")
    os.remove(os.path.join(far, "image.bin"))
    r = vastrel(["--script", "z.lua", "exec:cd %s && rz -q -y 2>/dev/null" % far], work)
    check(r.returncode == 0, "zmodem send: %d %r" % (r.returncode, r.stderr))
    with open(os.path.join(far, "image.bin"), "rb") as f:
        check(f.read() == data, "the file rz received")


def with_a_terminal():
    work = temp_dir()
    write(work, "t.lua",
          "send('echo SCRIPT-WAS-HERE\\r')\n"
          "expect('SCRIPT%-WAS%-HERE\\r\\n')\n"
          "log('waiting for you')\n"
          "expect('never', 120)\n"
          "exit(9)\n")
    with Session() as s:
        s.run_vastrel(cwd=work, args="--script t.lua exec:sh")
        s.wait_for("SCRIPT-WAS-HERE")
        s.wait_for("waiting for you")
        s.keys("Escape")
        s.wait_for("Script stopped: the line is yours")
        s.type("echo typed-$((2*21))")
        s.keys("Enter")
        s.wait_for("typed-42")
        check(s.quit() == 0, "quit after the script was stopped")


def directory_login_script():
    config = temp_dir()
    os.makedirs(os.path.join(config, "vastrel"))
    write(os.path.join(config, "vastrel"), "Vastrel.P", "[host]\nline = exec:sh\nscript = login.lua\n")
    write(os.path.join(config, "vastrel"), "login.lua", "send('echo LOGGED-$((1+1))\\r')\n")
    with Session() as s:
        s.run_vastrel(cwd=temp_dir(), env={"XDG_CONFIG_HOME": config}, args="host")
        s.wait_for("LOGGED-2")
        check(s.quit() == 0, "quit")


run_cases([
    ("send, expect, a timeout and the exit status without a terminal", send_expect_and_status),
    ("broken scripts told with their file and line", broken_scripts),
    ("files sent and received by script", transfers_by_script),
    ("with a terminal the command key hands the line over", with_a_terminal),
    ("a directory entry's login script", directory_login_script),
])
