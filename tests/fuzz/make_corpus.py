#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: real sessions built by hand
(VT102 screens, host key sequences, telnet negotiations, KERMIT and XMODEM
transfers) in the input form each target reads.  Run it again after a
change of an input form; the files are kept in the repository."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

SOH, EOT, ACK, NAK, SYN, SUB = 1, 4, 6, 0x15, 0x16, 0x1A
ESC = b"\x1b"


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(data))


def pieces(*parts):
    """Length-prefixed pieces, longer ones split at 255 bytes."""
    out = bytearray()
    for p in parts:
        p = bytes(p)
        while len(p) > 255:
            out += bytes([255]) + p[:255]
            p = p[255:]
        out += bytes([len(p)]) + p
    return bytes(out)


# ---- display: a terminal type byte and the received bytes ----

def display():
    csi = lambda s: ESC + b"[" + s.encode()
    screen = (csi("2J") + csi("H") + b"Welcome to the board\r\n" + csi("7m") + b"MENU" + csi("0m")
              + csi("5;10H") + b"(F)iles  (M)essages  (G)oodbye" + csi("3;20r") + csi("20;1H")
              + b"line\n" * 30 + csi("r") + csi("10;1H") + csi("2L") + csi("3M") + csi("4P")
              + csi("K") + csi("1J") + csi("?7l") + b"x" * 100 + csi("?7h") + csi("?6h")
              + csi("2;1H") + b"origin" + csi("?6l") + csi("c") + csi("99;99H") + b"\tend\x08\x07")
    write("display", "vt102_screen", b"\x02" + screen)
    write("display", "monitor_controls", b"\x03" + b"AT\r\nOK\r\n\x1b[A\x9b\xe9\t\x00\x8d\x01\x1f")
    write("display", "none_ansi", b"\x00" + ESC + b"[5;5Hhello" + b"\x0e\x0f" + ESC + b"(0lqk" + ESC + b"(B")
    write("display", "filter_text", b"\x01" + b"a\x0eb\x05c\r\n" + b"long line " * 20 + b"\x18\x1b[1;1H")
    write("display", "unknown_type", b"\x04" + b"text\r\n" * 30)


# ---- key decoder: options, then (byte, control) pairs ----

def keys():
    def seq(data, gap=0, asks=1):
        out = bytearray()
        for b in data:
            out += bytes([b, (asks << 6) | gap])
        return bytes(out)
    write("key_decoder", "arrows_and_function_keys",
          b"\x00" + seq(b"\x1b[A\x1b[B\x1bOP\x1b[11~\x1b[21~\x1b[3~\x1b[[A\x1bOM", asks=1))
    write("key_decoder", "lone_escape_and_alt", b"\x00" + seq(b"\x1b", 0) + seq(b"a", 40) + seq(b"\x1bx", 2))
    write("key_decoder", "utf8_latin1", b"\x01" + seq("héllo ü €".encode()))
    write("key_decoder", "utf8_cp437", b"\x03" + seq("ÇüéâÄ½▒│".encode()))
    write("key_decoder", "typing", b"\x00" + seq(b"dir *.txt\r", 5, 0) + seq(b"\x7f\x08", 5, 3))


# ---- telnet: a count of network pieces, the pieces, the round-trip data ----

def telnet():
    IAC, WILL, WONT, DO, DONT, SB, SE = 255, 251, 252, 253, 254, 250, 240
    server = [bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 24, IAC, DO, 31]),
              bytes([IAC, SB, 24, 1, IAC, SE]) + b"login: ",
              bytes([IAC, DO, 0, IAC, WILL, 0]) + b"data\r\x00more\r\n" + bytes([IAC, IAC])]
    write("telnet", "negotiation", bytes([len(server)]) + pieces(*server) + b"AT\r\n\xff\xfe\r\x00")
    refuse = [bytes([IAC, DONT, 0, IAC, WONT, 0, IAC, WILL, 5, IAC, DO, 1]),
              bytes([IAC, SB]) + b"x" * 40, bytes([IAC, 241, IAC, 243]) + b"\r"]
    write("telnet", "refusals", bytes([len(refuse)]) + pieces(*refuse) + b"\r\r\x00\xff")


# ---- KERMIT ----

def tochar(x):
    return x + 32


def kpacket(ptype, seq, data=b""):
    body = bytes([tochar(len(data) + 3), tochar(seq), ord(ptype)]) + data
    s = sum(body) & 0xFF
    check = (s + ((s & 0xC0) >> 6)) & 0x3F
    return bytes([SOH]) + body + bytes([tochar(check), 13])


def kencode(data, ebq=False, rpt=True):
    """Data bytes to a list of fields of at most 80 characters."""
    fields, cur, i = [], bytearray(), 0
    while i < len(data):
        b = data[i]
        run = 1
        while rpt and i + run < len(data) and data[i + run] == b and run < 94:
            run += 1
        out = bytearray()
        if rpt and run > 2:
            out += b"~" + bytes([tochar(run)])
        else:
            run = 1
        c = b
        if ebq and c & 0x80:
            out += b"&"
            c &= 0x7F
        low = c & 0x7F
        if low < 32 or low == 127:
            out += b"#" + bytes([c ^ 64])
        elif low in (ord("#"), ord("~")) or (ebq and low == ord("&")):
            out += b"#" + bytes([c])
        else:
            out += bytes([c])
        if len(cur) + len(out) > 80:
            fields.append(bytes(cur))
            cur = bytearray()
        cur += out
        i += run
    if cur:
        fields.append(bytes(cur))
    return fields


def ksession(files, init=b"~* @-#N1~", ebq=False):
    """The sender's packets of a batch, in order."""
    out, seq = [kpacket("S", 0, init)], 1
    for name, data in files:
        out.append(kpacket("F", seq, name))
        seq = (seq + 1) % 64
        for f in kencode(data, ebq):
            out.append(kpacket("D", seq, f))
            seq = (seq + 1) % 64
        out.append(kpacket("Z", seq))
        seq = (seq + 1) % 64
    out.append(kpacket("B", seq))
    return out


TEXT = b"Hello, Kermit\r\n~ # & \x01\x7f\r\n" + b"line of text\r\n" * 8
BINARY = bytes(range(256)) + b"\x00" * 50 + b"\xff" * 20


def kermit():
    plain = ksession([(b"a.txt", TEXT), (b"b.bin", BINARY)])
    write("kermit_receive", "batch_of_two", b"\x00" + pieces(*plain))
    parity = ksession([(b"D:\\TMP\\X.DAT", BINARY)], init=b"~* @-#Y1~", ebq=True)
    write("kermit_receive", "parity_eight_bit_prefix", b"\x03" + pieces(*parity))
    # A repeated data packet (its acknowledgement lost), then an error.
    repeat = ksession([(b"r.txt", TEXT)])
    repeat = repeat[:3] + [repeat[2]] + repeat[3:5] + [kpacket("E", 9, b"Disk full on host")]
    write("kermit_receive", "repeat_then_error", b"\x00" + pieces(*repeat))
    # Noise and a damaged packet the sender sends again.
    noisy = ksession([(b"n.txt", b"x" * 300)])
    bad = bytearray(noisy[2])
    bad[5] ^= 1
    noisy = [b"\r\n+++" + noisy[0]] + [noisy[1], bytes(bad)] + noisy[2:]
    write("kermit_receive", "noise_and_damage", b"\x00" + pieces(*noisy))

    # The windowed link (the target does the send-init exchange): pieces
    # framed by the target, k, type, sequence number, data repeated.
    def framed(ptype, seq, data=b"", repeat=0, damage=False):
        return bytes([repeat | (0x40 if damage else 0), ord(ptype), seq]) + data
    chunk = b"abcdefghijklmnopqrstuvwxyz0123456789#M#J~%x"
    window = [framed("F", 1, b"w.bin"), framed("A", 2, b"1%20000")]
    window += [framed("D", s, chunk, 20) for s in (3, 4, 6, 7)]
    window += [framed("D", 5, chunk, 20, damage=True), framed("D", 5, chunk, 20)]
    window += [framed("Z", 8), framed("B", 9)]
    write("kermit_window", "gap_and_damage", b"\x00" + pieces(*window))
    write("kermit_window", "check_2_window_4", b"\x03" + pieces(*window))
    stream = [framed("F", 1, b"s.bin")] + [framed("D", s, chunk, 31) for s in range(2, 6)]
    stream += [framed("Z", 6), framed("B", 7)]
    write("kermit_window", "streamed", b"\x04" + pieces(*stream))
    write("kermit_window", "noise_between", b"\x08" + pieces(*(window[:3] + [b"\x80\r\n+++\x01"] + window[3:])))

    line = b"".join(plain)
    write("kermit_packet", "batch_of_two", b"\x00" + pieces(b"~* @-#N1~", TEXT[:200]) + line)
    line = b"".join(parity)
    write("kermit_packet", "eight_bit_prefix", b"\x01" + pieces(b"~* @-#Y1~", BINARY[:250]) + line)
    write("kermit_packet", "no_repeats", b"\x00" + pieces(b"~* @-#N1 ", b"\x00\x01abc" * 40)
          + kpacket("D", 5, b"#M#J##~!a") + b"\x01\x01" + kpacket("Y", 63))


# ---- XMODEM, MODEM7, SOLVAR ----

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def block(header, number, data, crc):
    data = data[:128].ljust(128, bytes([SUB]))
    w = bytes([header, number & 0xFF, ~number & 0xFF]) + data
    if crc:
        c = crc16(data)
        return w + bytes([c >> 8, c & 0xFF])
    return w + bytes([sum(data) & 0xFF])


def blocks(data, crc):
    return [block(SOH, n + 1, data[128 * n:128 * n + 128], crc) for n in range((len(data) + 127) // 128)]


def name_exchange(form):
    """The sender's answers to the receiver's NAK, ACKs and checksum."""
    out = [bytes([ACK]) + form[:1]] + [form[i:i + 1] for i in range(1, 11)] + [bytes([SUB]), bytes([ACK])]
    return out


def statistics(size, time, date, name):
    d = bytearray(128)
    d[0:4] = (size & 0xFFFFFFFF).to_bytes(4, "little")
    d[4:6] = time.to_bytes(2, "little")
    d[6:8] = date.to_bytes(2, "little")
    d[8:8 + len(name)] = name
    d[24] = 3
    return bytes(d)


def xmodem():
    data = TEXT * 4
    write("block_receive", "xmodem_crc", b"\x01" + pieces(*blocks(data, True), bytes([EOT])))
    # Checksum, with a damaged block, a repeated block and noise.
    bl = blocks(BINARY, False)
    bad = bytearray(bl[1])
    bad[40] ^= 0xFF
    session = [bl[0], bytes(bad), bl[1], bl[1], b"\x00noise"] + bl[2:] + [bytes([EOT])]
    write("block_receive", "xmodem_checksum_errors", b"\x00" + pieces(*session))
    form = b"README  TXT"
    stamp = statistics(len(data), (13 << 11) | (45 << 5) | 10, ((2024 - 1980) << 9) | (5 << 5) | 17, b"README.TXT")
    solvar = (name_exchange(form) + [block(SYN, 0, stamp, False)] + blocks(data, True) + [bytes([EOT])]
              + name_exchange(b"B       BIN") + blocks(BINARY, True) + [bytes([EOT]), bytes([EOT])])
    write("block_receive", "solvar_batch", b"\x05" + pieces(*solvar))
    modem7 = name_exchange(b"DATA    DAT") + blocks(b"abc" * 100, False) + [bytes([EOT]), bytes([ACK, EOT])]
    write("block_receive", "modem7_batch_sub", b"\x0a" + pieces(*modem7))
    write("block_receive", "names_alone", b"\x06" + pieces(*(name_exchange(b"FOO     BAR") + name_exchange(b"a/b:c\\d\x01ef")
                                                              + [bytes([EOT]), bytes([SOH])])))

    stamp = statistics(300, (9 << 11) | (30 << 5), ((1999 - 1980) << 9) | (12 << 5) | 24, b"NOTE.TXT")
    write("statistics", "three_blocks", b"\x01" + bytes([0, 4, 0xE8, 3]) + stamp + bytes([3]) + TEXT * 3)
    stamp = statistics(1 << 20, 0, 0, b"BIG.DAT")
    write("statistics", "too_big", b"\x00" + bytes([0, 4, 10, 0]) + stamp + bytes([2]) + BINARY)
    stamp = statistics(0, 0, 0x21, b"EMPTY")
    write("statistics", "empty_file", b"\x00" + bytes([0, 2, 1, 0]) + stamp + bytes([0]))


def ymodem():
    """Pieces marked 1 are framed as a block 0, 2 as the next data block."""
    zero = lambda text: b"\x01" + text
    data = lambda chunk: b"\x02" + chunk
    eot = bytes([EOT])
    session = [zero(b"notes.txt\x00300 14567123456 100644"), data(TEXT[:128]), data(TEXT[128:256]),
               data(TEXT[256:300]), eot, eot, zero(b"")]
    write("ymodem_receive", "two_files_end", b"\x00" + pieces(*session))
    hostile = [zero(b"../../OUT.TXT\x0012"), data(b"x" * 12), eot, zero(b"EXIST.BIN\x00"), data(b"y" * 100),
               eot, zero(b"c:\\lower.txt\x00abc"), data(b"z" * 100), eot,
               zero(b"\x1b[2J\x07\x9b1m.bin\x001"), data(b"w"), eot, zero(b"IN.DAT\x005 0 0"), data(b"12345"),
               eot, zero(b"")]
    write("ymodem_receive", "hostile_names_sub", b"\x02" + pieces(*hostile))
    twins = [zero(b"readme\x003"), data(b"new"), eot, zero(b"EXIST.BIN\x00"), data(b"y"), eot, zero(b"")]
    write("ymodem_receive", "case_twins", b"\x00" + pieces(*twins))
    stream = [zero(b"g.bin\x00200"), data(BINARY[:128]), data(BINARY[128:200]), eot, zero(b"")]
    write("ymodem_receive", "streamed", b"\x01" + pieces(*stream))
    write("ymodem_receive", "noise_then_silence", b"\x00" + pieces(b"\x18\x18", b"\x01\x00\xff", BINARY[:60]))


# ---- zmodem_receive: an options byte, then pieces that the target frames:
# a kind byte (1 hex header, 2 CRC-32 header, 4 CRC-32 header and
# subpacket, 0 raw), a type and four bytes, an end byte (0 'h' ... 3 'k')
# and the subpacket's data ----
def zframe(kind, ztype, p=(0, 0, 0, 0), end=None, data=b""):
    out = bytes([kind, ztype]) + bytes(p)
    if end is not None:
        out += bytes([end]) + data
    return out


def zpos(n):
    return (n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >> 24) & 255)


def zsession(name, data, flag=1, start=0, info=None):
    info = info if info is not None else b"%d 1234567012 100644" % len(data)
    parts = [zframe(4, 4, (0, 0, 0, flag), 3, name + b"\x00" + info)]
    # Each frame one subpacket that waits for the answer (ZCRCW): the next
    # piece comes once the program has answered.
    for at in range(start, len(data), 200):
        parts.append(zframe(4, 10, zpos(at), 3, data[at:at + 200]))
    parts.append(zframe(2, 11, zpos(len(data))))
    return parts


def zmodem():
    import zlib
    data = TEXT * 2
    end = [zframe(1, 8), b"\x00OO"]
    write("zmodem_receive", "session", b"\x00" + pieces(*(zsession(b"got.bin", data) + end)))
    write("zmodem_receive", "from_the_terminal_sub", b"\x01" + pieces(*(zsession(b"My File.TXT", BINARY) + end)))
    write("zmodem_receive", "into_sub", b"\x02" + pieces(*(zsession(b"a/../b.bin", data) + end)))
    original = b"".join(b"the user's own file, line %d\n" % i for i in range(40))
    full = original + data
    crc = zlib.crc32(original)
    resume = ([zframe(4, 4, (0, 0, 0, 3), 3, b"keep.bin\x00%d 1234567012 100644" % len(full)),
               zframe(1, 13, zpos(crc))] + zsession(b"keep.bin", full, 3, len(original))[1:] + end)
    write("zmodem_receive", "resume_allowed", b"\x04" + pieces(*resume))
    write("zmodem_receive", "resume_not_allowed", b"\x00" + pieces(*resume))
    names = []
    for n in (b"../up.bin", b".hidden", b"bell\x07esc\x1b", b"KEEP.BIN", b"keep.bin"):
        names += zsession(n, b"x" * 10)
    write("zmodem_receive", "hostile_names", b"\x00" + pieces(*(names + end)))
    write("zmodem_receive", "stream_of_pads", b"\x00" + pieces(*([b"\x00" + b"*" * 250] * 8)))
    write("zmodem_receive", "sz_e_init", b"\x00" + pieces(zframe(7, 2, (0, 0, 0, 0x40), 3, b"\x00"),
                                                             *(zsession(b"e.bin", data) + end)))


def main():
    display()
    keys()
    telnet()
    kermit()
    xmodem()
    ymodem()
    zmodem()
    return 0


if __name__ == "__main__":
    sys.exit(main())
