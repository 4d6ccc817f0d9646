"""KERMIT against G-Kermit on an exec: line, Vastrel driven in tmux: a batch
of three files (1 MiB of random bytes, a text file, an empty file) received
from `gkermit -s` and sent to `gkermit -r`, then the binary file both ways
with even parity on both sides (eight-bit prefixing with "&")."""
from harness import temp_dir, run_cases
from test_kermit_ckermit import make_batch, receive_batch, send_batch, check


def main():
    files = make_batch(temp_dir())
    binary = {"rand.bin": files["rand.bin"]}

    def parity_labels(labels):
        check("(ebq)" in labels, "eight-bit prefixing not in force: %r" % labels)

    run_cases([
        ("receive batch", lambda: receive_batch("gkermit -q -i -s", files, label="G-Kermit -s")),
        ("send batch", lambda: send_batch("gkermit -q -i -w -r", files, label="G-Kermit -r")),
        ("receive with parity", lambda: parity_labels(
            receive_batch("gkermit -q -i -p e -s", binary, parity=True, label="G-Kermit -p e -s"))),
        ("send with parity", lambda: parity_labels(
            send_batch("gkermit -q -i -w -p e -r", binary, parity=True, label="G-Kermit -p e -r"))),
    ])


if __name__ == "__main__":
    main()
