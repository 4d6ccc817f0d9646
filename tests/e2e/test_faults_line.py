"""The line goes away in the middle of a transfer: the program on the exec:
line is killed, the TCP peer closes the connection, the pseudo-terminal
that is the serial line is closed.  Each time the transfer ends at once
with its failure shown, without asking to keep trying, the message line
then says the line has gone, the program does not spin on the dead line, the partial file holds exactly the start of what was sent
(whole blocks for XMODEM), the source of a send is untouched, and the
program goes on and quits with exit code 0."""
import os
import shlex
import time

from faults_support import (Session, Relay, check, temp_dir, start_vastrel, command, set_mode,
                            answer, run_peer, stop, vastrel_pid, children, alive, check_not_spinning,
                            set_kermit, kermit_on, TcpPeer, wait_size, check_prefix, run_cases,
                            RX_REQUEST_HOLD)

SIZE = 8 << 20          # far more than passes before the line is cut
CUT_AT = 128 * 1024     # bytes on disk before the line goes away


def source_file():
    directory = temp_dir()
    data = os.urandom(SIZE)
    with open(os.path.join(directory, "big.bin"), "wb") as f:
        f.write(data)
    return directory, data


def ends_at_once(s, pid, kept_texts):
    """After the cut: the transfer ends by itself at once, without asking
    "Keep trying?", its failure shown on the status row; then the message
    line tells that the line has gone; the program does not spin on the dead
    line and quits with exit code 0."""
    deadline = time.monotonic() + 20
    reported = False
    seen = []
    while "Line gone:" not in s.rows()[1]:
        screen = s.screen()
        check("Keep trying?" not in screen, "asked to keep trying on a gone line:\n" + screen)
        row = s.rows()[1].strip()
        if row not in seen:
            seen.append(row)
        reported = reported or any(t in row for t in kept_texts)
        check(time.monotonic() < deadline, "no line-gone message; status row %r" % s.rows()[1])
        time.sleep(0.05)
    # The report stays two seconds before the line's message; a slow look may
    # come after that, and then sees the message only.
    check(reported or not seen, "the failure (one of %r) was not shown before the line's "
          "message; the status row showed %r" % (kept_texts, seen))
    check_not_spinning(pid)
    # The program is back at its prompt and quits.
    command(s, "q", "EXIT=")
    code = s.exit_code()
    check(code == 0, "exit code %d after the line went away" % code)
    check(not alive(pid), "the program is still there")


def xmodem_receive_child_killed():
    src, data = source_file()
    target = temp_dir()
    with Session() as s:
        start_vastrel(s, "exec:cd %s && exec sx -q big.bin 2>/dev/null" % shlex.quote(src), target)
        pid = vastrel_pid(s)
        set_mode(s, "XMODEM", True)
        command(s, "r", "File to receive: ")
        answer(s, "got.bin")
        got = os.path.join(target, "GOT.BIN")
        wait_size(got, CUT_AT)
        sx = children(pid)
        check(len(sx) == 1, "the line's program: %r" % sx)
        os.kill(sx[0], 9)
        ends_at_once(s, pid, ["awaiting data block", "header error", "CRC error"])
    kept = check_prefix(got, data, "XMODEM receive", 128)
    print("  XMODEM receive, sx killed: %d bytes kept" % kept)


def kermit_receive_tcp_closed():
    src, data = source_file()
    target = temp_dir()
    peer = TcpPeer(["-s", "big.bin"], src)
    with Session() as s:
        start_vastrel(s, "tcp:127.0.0.1:%d" % peer.port, target)
        pid = vastrel_pid(s)
        set_kermit(s)
        command(s, "r", "Disk or directory to put files in, or * for default: ")
        answer(s, "*")
        s.wait_for("Receive Initialization")
        peer.go()
        got = os.path.join(target, "big.bin")
        wait_size(got, CUT_AT)
        peer.close()
        ends_at_once(s, pid, ["File Not Transferred"])
    kept = check_prefix(got, data, "KERMIT receive over TCP")
    print("  KERMIT receive, TCP peer closed: %d bytes kept" % kept)


def kermit_receive_pty_closed():
    src, data = source_file()
    target = temp_dir()
    # The relay ends with the case even when it fails early: a relay left
    # running keeps the test's output open and the test never ends.
    with Relay() as relay, Session() as s:
        start_vastrel(s, relay.b, target)
        pid = vastrel_pid(s)
        set_kermit(s)
        command(s, "r", "Disk or directory to put files in, or * for default: ")
        answer(s, "*")
        s.wait_for("Receive Initialization")
        peer = kermit_on(relay.a, ["-s", "big.bin"], src)
        got = os.path.join(target, "big.bin")
        try:
            wait_size(got, CUT_AT)
            relay.stop()
        finally:
            stop(peer)
        ends_at_once(s, pid, ["File Not Transferred"])
    kept = check_prefix(got, data, "KERMIT receive on a closed pty")
    print("  KERMIT receive, pty closed: %d bytes kept" % kept)


def xmodem_send_pty_closed():
    src, data = source_file()
    peer_dir = temp_dir()
    with Relay(latency=0.2, request_hold=RX_REQUEST_HOLD) as relay, Session() as s:
        start_vastrel(s, relay.b, src)
        pid = vastrel_pid(s)
        set_mode(s, "XMODEM", True)
        command(s, "t", "File to send: ")
        answer(s, "big.bin")
        rx = run_peer(["rx", "-c", "-q", "out.bin"], relay.a, peer_dir)
        out = os.path.join(peer_dir, "out.bin")
        try:
            wait_size(out, CUT_AT)
            relay.stop()
        finally:
            stop(rx)
        ends_at_once(s, pid, ["sending data block"])
    with open(os.path.join(src, "big.bin"), "rb") as f:
        check(f.read() == data, "the file being sent was changed")
    # rx deletes its partial file when it is ended.
    print("  XMODEM send, pty closed after rx had %d bytes" % CUT_AT)


def kermit_send_child_killed():
    src, data = source_file()
    peer_dir = temp_dir()
    with Session() as s:
        start_vastrel(s, "exec:cd %s && exec gkermit -q -i -w -S -r 2>/dev/null" %
                      shlex.quote(peer_dir), src)
        pid = vastrel_pid(s)
        set_kermit(s)
        command(s, "t", "File(s) to send: ")
        answer(s, "big.bin")
        out = os.path.join(peer_dir, "big.bin")
        wait_size(out, CUT_AT)
        peer = children(pid)
        check(len(peer) == 1, "the line's program: %r" % peer)
        os.kill(peer[0], 9)
        ends_at_once(s, pid, ["File Not Transferred"])
    with open(os.path.join(src, "big.bin"), "rb") as f:
        check(f.read() == data, "the file being sent was changed")
    print("  KERMIT send, gkermit killed: the peer had %d bytes" % os.path.getsize(out))


if __name__ == "__main__":
    run_cases([
        ("XMODEM receive, the exec: program killed", xmodem_receive_child_killed),
        ("KERMIT receive, the TCP peer closes", kermit_receive_tcp_closed),
        ("KERMIT receive, the serial pty closed", kermit_receive_pty_closed),
        ("XMODEM send, the serial pty closed", xmodem_send_pty_closed),
        ("KERMIT send, the exec: program killed", kermit_send_child_killed),
    ])
