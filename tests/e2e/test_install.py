"""A staged install: the install rules put both programs in bin and both
manual pages in share/man/man1 under DESTDIR and the prefix; the installed
programs run (vastrel-patch reads and sets the patch area of the installed
vastrel, vastrel refuses a line that does not exist with exit code 1); the
pages render with man -l without a warning; and `make install` hands PREFIX
(default /usr/local) and DESTDIR to the install step; and the Debian
package of `make deb` holds both programs and pages under /usr, and dpkg
installs it into a scratch root where the programs run."""
import filecmp
import os
import shutil
import subprocess
import sys

from harness import VASTREL_BIN, Failure, check, temp_dir

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(os.environ.get("VASTREL_BUILD") or os.path.dirname(VASTREL_BIN))
PAGES = ("vastrel.1", "vastrel-patch.1")


def run(args, env=None, **kw):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run(args, env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=120, **kw)


def staged_install(stage, prefix):
    r = run(["cmake", "--install", BUILD, "--prefix", prefix], env={"DESTDIR": stage})
    check(r.returncode == 0, "cmake --install failed:\n%s%s" % (r.stdout, r.stderr))
    root = stage + prefix
    for name in ("vastrel", "vastrel-patch"):
        path = os.path.join(root, "bin", name)
        check(os.path.isfile(path) and os.access(path, os.X_OK), "%s is not installed executable" % path)
        check(filecmp.cmp(path, os.path.join(BUILD, name), shallow=False),
              "installed %s differs from the built one" % name)
    for page in PAGES:
        path = os.path.join(root, "share", "man", "man1", page)
        check(os.path.isfile(path), "%s is not installed" % path)
        check(filecmp.cmp(path, os.path.join(ROOT, "docs", "man", page), shallow=False),
              "installed %s differs from docs/man/%s" % (page, page))
    outside = [os.path.join(d, f) for d, _, files in os.walk(stage) for f in files
               if not os.path.join(d, f).startswith(root + os.sep)]
    check(not outside, "files installed outside the prefix: %r" % outside)
    return root


def check_programs(root, scratch):
    patch = os.path.join(root, "bin", "vastrel-patch")
    installed = os.path.join(root, "bin", "vastrel")
    r = run([patch, installed])
    check(r.returncode == 0, "vastrel-patch on the installed vastrel failed: %s" % r.stderr)
    for line in ("command key          27 (ESC)", "baud                 1200",
                 "transfer mode        1 (solvar)"):
        check(line in r.stdout, "vastrel-patch listing lacks %r:\n%s" % (line, r.stdout))
    copy = os.path.join(scratch, "vastrel-copy")
    shutil.copy(installed, copy)
    r = run([patch, copy, "baud=9600", "transfer-mode=kermit"])
    check(r.returncode == 0, "setting fields failed: %s" % r.stderr)
    r = run([patch, copy, "baud", "transfer-mode"])
    check(r.stdout.split("\n")[:2] == ["9600", "5 (kermit)"], "read back %r" % r.stdout)
    r = run([patch])
    check(r.returncode == 2 and "usage:" in r.stderr, "no arguments: %d %r" % (r.returncode, r.stderr))

    missing = os.path.join(scratch, "no-such-line")
    r = run([installed], env={"VASTREL_LINE": missing}, stdin=subprocess.DEVNULL, cwd=scratch)
    check(r.returncode == 1, "vastrel on a missing line exited %d" % r.returncode)
    check(missing in r.stderr, "vastrel did not name the missing line: %r" % r.stderr)


def check_pages(root):
    if shutil.which("man") is None:
        print("man is not installed: the rendering check of the pages was skipped")
        return
    for page in PAGES:
        path = os.path.join(root, "share", "man", "man1", page)
        r = run(["man", "--warnings", "-l", path],
                env={"MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat", "LC_ALL": "C.UTF-8"})
        check(r.returncode == 0, "man -l %s exited %d: %s" % (page, r.returncode, r.stderr))
        check(r.stderr.strip() == "", "man -l %s warned:\n%s" % (page, r.stderr))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS"):
            check("\n%s\n" % section in r.stdout, "%s renders without a %s section" % (page, section))
    r = run(["man", "-l", os.path.join(root, "share", "man", "man1", "vastrel.1")],
            env={"MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat", "LC_ALL": "C.UTF-8"})
    for word in ("VASTREL_LINE", "VASTREL_DRIVE_A", "VASTREL_CHARSET", "Keep trying?", "PATCH AREA"):
        check(word in r.stdout, "vastrel(1) does not mention %s" % word)


def check_package(scratch):
    """make deb's package: its fields, its files under /usr, and the programs
    installed by dpkg into a scratch root run from there."""
    if shutil.which("cpack") is None or shutil.which("dpkg-deb") is None:
        print("cpack or dpkg-deb is missing: the package check was skipped")
        return
    out = os.path.join(scratch, "package")
    os.makedirs(out)
    r = run(["cpack", "-G", "DEB", "-B", out], cwd=BUILD)
    check(r.returncode == 0, "cpack failed:\n%s%s" % (r.stdout, r.stderr))
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    check(len(debs) == 1, "cpack made %r" % debs)
    deb = os.path.join(out, debs[0])
    check(debs[0].startswith("vastrel_3.4_"), "package file name %s" % debs[0])
    r = run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends"])
    check(r.returncode == 0, "dpkg-deb -f: %s" % r.stderr)
    fields = dict(line.split(": ", 1) for line in r.stdout.strip().split("\n"))
    check(fields.get("Package") == "vastrel" and fields.get("Version") == "3.4" and
          "libc6" in fields.get("Depends", ""), "package fields %r" % fields)
    r = run(["dpkg-deb", "-c", deb])
    names = sorted(line.split()[-1] for line in r.stdout.strip().split("\n")
                   if not line.startswith("d"))
    want = ["./usr/bin/vastrel", "./usr/bin/vastrel-patch",
            "./usr/share/man/man1/vastrel-patch.1", "./usr/share/man/man1/vastrel.1"]
    check(names == want, "package files %r, not %r" % (names, want))
    # dpkg itself, into a root of its own with an empty database.
    root = os.path.join(scratch, "root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for d in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, d))
    for f in ("status", "available"):
        open(os.path.join(admin, f), "w").close()
    r = run(["dpkg", "--root=" + root, "--force-depends", "--force-not-root",
             "--force-script-chrootless", "--no-triggers", "-i", deb])
    check(r.returncode == 0, "dpkg -i into the scratch root failed:\n%s%s" % (r.stdout, r.stderr))
    r = run(["dpkg", "--root=" + root, "-s", "vastrel"])
    check(r.returncode == 0 and "Status: install ok installed" in r.stdout,
          "dpkg does not list vastrel as installed:\n%s" % r.stdout)
    r = run([os.path.join(root, "usr", "bin", "vastrel"), "--version"])
    check(r.returncode == 0 and r.stdout == "vastrel 3.4\n", "installed vastrel --version: %r" % r.stdout)
    r = run([os.path.join(root, "usr", "bin", "vastrel-patch"), os.path.join(root, "usr", "bin", "vastrel"), "baud"])
    check(r.returncode == 0 and r.stdout.strip() == "1200", "installed vastrel-patch: %r" % r.stdout)


def check_makefile():
    """The recipe `make install` would run, for given and for default locations."""
    cases = [
        (["DESTDIR=/tmp/stage dir", "PREFIX=/opt/v"], 'DESTDIR="/tmp/stage dir" cmake --install %s --prefix "/opt/v"'),
        ([], 'DESTDIR="" cmake --install %s --prefix "/usr/local"'),
    ]
    for args, want in cases:
        r = run(["make", "-n", "-C", ROOT, "install", "BUILD=" + BUILD] + args)
        check(r.returncode == 0, "make -n install failed: %s" % r.stderr)
        check(want % BUILD in r.stdout, "make install %s would run:\n%s" % (" ".join(args), r.stdout))


def main():
    scratch = temp_dir("vastrel-install-")
    try:
        root = staged_install(os.path.join(scratch, "stage"), "/usr")
        check_programs(root, scratch)
        check_pages(root)
        check_makefile()
        check_package(scratch)
    except Failure as e:
        print("FAILED:", e)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("install: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
