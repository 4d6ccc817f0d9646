"""vastrel-patch given what is not a whole copy of the program: an empty
file, a patch area one byte short, a directory, a link to one, a FIFO, an
unreadable file, a read-only file to set, a missing file.  Each is refused
with exit code 1 and a message naming the file and the reason, within a few
seconds, and nothing is changed: bytes and modification time, the
directory's entries, no file created.  A file that is exactly the patch area
is accepted, so the boundary is where it should be."""
import os
import shutil
import subprocess
import sys

from harness import VASTREL_BIN, VASTREL_PATCH_BIN, Failure, check, temp_dir

MARKER = b"Vastrel Patch Area\0"
AREA = 342      # the whole block, from its 4 bytes before the marker
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def tool(args, as_nobody=False):
    command = ([] if not as_nobody or os.geteuid() != 0 else NOBODY) + [VASTREL_PATCH_BIN] + args
    try:
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=5)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end within 5 s" % " ".join(args))


def state(path):
    """What must not change: the bytes and time of a file, the entries of a
    directory, or that nothing is there."""
    if os.path.islink(path) or os.path.isdir(path):
        return ("dir", sorted(os.listdir(path)), os.stat(path).st_mtime_ns)
    if not os.path.exists(path):
        return ("missing",)
    st = os.stat(path)
    if not os.path.isfile(path):
        return ("other", st.st_mode, st.st_mtime_ns)
    os.chmod(path, st.st_mode | 0o400)
    with open(path, "rb") as f:
        data = f.read()
    os.chmod(path, st.st_mode)
    return ("file", data, st.st_mtime_ns, st.st_mode)


def main():
    tmp = temp_dir()
    os.chmod(tmp, 0o755)
    with open(VASTREL_BIN, "rb") as f:
        program = f.read()
    m = program.find(MARKER)
    check(m >= 4 and program.find(MARKER, m + 1) < 0, "the program holds no single marker")
    start = m - 4

    def write(name, data, mode=0o644):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def directory(name):
        path = os.path.join(tmp, name)
        os.mkdir(path)
        write(os.path.join(name, "inside"), b"x")
        return path

    def link_to_dir(name):
        path = os.path.join(tmp, name)
        os.symlink(directory(name + ".target"), path)
        return path

    def fifo(name):
        path = os.path.join(tmp, name)
        os.mkfifo(path)
        return path

    cases = [
        # (what, make the input, arguments after the path, as nobody, words in the message)
        ("empty file", lambda: write("empty", b""), [], False, "no patch area"),
        ("patch area one byte short", lambda: write("short", program[start:start + AREA - 1]),
         ["baud=300"], False, "cut off"),
        ("directory", lambda: directory("adir"), [], False, "not a regular file"),
        ("directory, set", lambda: directory("bdir"), ["baud=300"], False, "not a regular file"),
        ("link to a directory", lambda: link_to_dir("alink"), ["baud=300"], False,
         "not a regular file"),
        ("FIFO", lambda: fifo("afifo"), [], False, "not a regular file"),
        ("FIFO, set", lambda: fifo("bfifo"), ["parity=even"], False, "not a regular file"),
        ("unreadable file", lambda: write("secret", program, 0o000), [], True, "cannot read"),
        ("unreadable file, set", lambda: write("secret2", program, 0o000), ["baud=300"], True,
         "cannot read"),
        ("read-only file, set", lambda: write("readonly", program, 0o444), ["baud=300"], True,
         "cannot write"),
        ("missing file", lambda: os.path.join(tmp, "none"), ["baud=300"], False, "cannot read"),
    ]
    failures = 0
    for what, make, args, as_nobody, words in cases:
        try:
            path = make()
            before = state(path)
            r = tool([path] + args, as_nobody)
            check(r.returncode == 1, "exit code %d (stderr %r)" % (r.returncode, r.stderr))
            check(words in r.stderr and path in r.stderr, "message %r" % r.stderr)
            check(r.stdout == "", "printed %r" % r.stdout)
            check(state(path) == before, "the input was changed")
            print("ok   %-28s %s" % (what, r.stderr.strip()))
        except Failure as e:
            failures += 1
            print("FAIL %s: %s" % (what, e))

    # The boundary: exactly the block is a whole patch area, shown and set.
    exact = write("exact", program[start:start + AREA])
    shown = tool([exact])
    set_ = tool([exact, "baud=2400"])
    baud = tool([exact, "baud"])
    if shown.returncode or set_.returncode or baud.stdout.strip() != "2400":
        failures += 1
        print("FAIL exactly the patch area: %r %r %r" % (shown.stderr, set_.stderr, baud.stdout))
    else:
        print("ok   exactly the patch area is accepted and set")
    shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    main()
