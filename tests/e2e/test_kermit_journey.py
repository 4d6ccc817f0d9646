"""A KERMIT journey in tmux on the default line (the shell): the user runs
`kermit -s` in the remote shell and receives the file with ESC r, then runs
`kermit -r` there and sends the file back with ESC t; then, with the
autodownload on (the default), runs `kermit -s` again and the file arrives
with no key pressed, and the shell's prompt follows."""
import os
import shlex
import sys

from harness import Session, check, temp_dir
from test_kermit_ckermit import command, start


def main():
    home, there, back = temp_dir(), temp_dir(), temp_dir()
    original = os.urandom(200 * 1024) + b"\r\n~~~~####&&&&\r\n" * 50
    with open(os.path.join(there, "photo.jpg"), "wb") as f:
        f.write(original)
    with Session() as s:
        start(s, None, home)
        s.wait_for(r"^[$#]", regex=True)
        s.type("cd %s && kermit -Y -q -i -s photo.jpg" % shlex.quote(there))
        s.keys("Enter")
        command(s, "r", "Disk or directory to put files in, or * for default: ")
        s.type("*")
        s.keys("Enter")
        s.wait_for("All Files Recieived", timeout=60)
        received = os.path.join(home, "photo.jpg")
        check(os.path.exists(received), "photo.jpg not received: %s" % os.listdir(home))
        with open(received, "rb") as f:
            check(f.read() == original, "received photo.jpg differs")
        # The remote kermit reads the line until it has exited: type only at
        # the shell's fresh prompt, as a person would.  (A send-init that came
        # before R was shown as text; the prompt may share its row.)
        s.wait_for(r"^[$#](?: *| .*S~.*)$", regex=True, timeout=20)

        s.type("cd %s && kermit -Y -q -i -r" % shlex.quote(back))
        s.keys("Enter")
        command(s, "t", "File(s) to send: ")
        s.type("photo.jpg")
        s.keys("Enter")
        s.wait_for("All Files Sent OK", timeout=60)
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    names = os.listdir(back)
    check(len(names) == 1 and names[0].lower() == "photo.jpg", "sent back: %s" % names)
    with open(os.path.join(back, names[0]), "rb") as f:
        check(f.read() == original, "file sent back differs")

    auto = temp_dir()
    with Session() as s:
        start(s, None, auto, env={"VASTREL_KERMIT_AUTO": "on"})
        s.wait_for(r"^[$#]", regex=True)
        s.type("cd %s && kermit -Y -q -i -s photo.jpg" % shlex.quote(there))
        s.keys("Enter")
        s.wait_for("All Files Recieived", timeout=60)
        s.wait_for(r"^[$#](?: *| .*S~.*)$", regex=True, timeout=20)
        code = s.quit()
        check(code == 0, "exit code %d" % code)
    received = os.path.join(auto, "photo.jpg")
    check(os.path.exists(received), "autodownload: photo.jpg not received: %s" % os.listdir(auto))
    with open(received, "rb") as f:
        check(f.read() == original, "autodownload: received photo.jpg differs")
    print("photo.jpg received and sent back, %d bytes" % len(original))


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL:", e)
        sys.exit(1)
    print("ok")
