"""KERMIT against G-Kermit on an exec: line, Vastrel driven in tmux: a batch
of three files (1 MiB of random bytes, a text file, an empty file) received
from `gkermit -s` and sent to `gkermit -r`, streaming with 4000-byte packets
and block check 3; the same without streaming (-S) (G-Kermit keeps no file
dates, so none are compared); then the binary file both ways
with even parity on both sides (eight-bit prefixing with "&")."""
from harness import temp_dir, run_cases
from test_kermit_ckermit import make_batch, receive_batch, send_batch, check, link


def main():
    files = make_batch(temp_dir())
    binary = {"rand.bin": files["rand.bin"]}

    def parity_labels(labels):
        check("(ebq)" in labels, "eight-bit prefixing not in force: %r" % labels)
        return labels

    run_cases([
        ("receive batch", lambda: link(receive_batch("gkermit -q -i -s", files, label="G-Kermit -s"),
                                         "(4000 str c3)")),
        ("send batch", lambda: link(send_batch("gkermit -q -i -w -r", files, label="G-Kermit -r"),
                                    "(4000 str c3)")),
        # Not streamed, the line may damage data: without a window this side
        # asks for 500 (each packet waits for its answer, so a peer that cannot
        # shorten a damaged one needs it short).
        ("receive without streaming", lambda: link(receive_batch(
            "gkermit -q -i -S -s", files, label="G-Kermit -S -s"), "(500 w1 c3)")),
        ("send without streaming", lambda: link(send_batch(
            "gkermit -q -i -S -w -r", files, label="G-Kermit -S -r"), "(4000 w1 c3)")),
        ("receive with parity", lambda: parity_labels(
            receive_batch("gkermit -q -i -p e -s", binary, parity=True, label="G-Kermit -p e -s"))),
        ("send with parity", lambda: parity_labels(
            send_batch("gkermit -q -i -w -p e -r", binary, parity=True, label="G-Kermit -p e -r"))),
    ])


if __name__ == "__main__":
    main()
