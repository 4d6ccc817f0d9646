#!/usr/bin/env python3
"""A small ZMODEM sender that misbehaves on purpose, run as the program of
an exec: line (its standard input and output are the line).

    zmodem_hostile_peer.py send NAME SIZE MTIME FLAG DATAFILE
        offers NAME (bytes given with \\xNN escapes) with the size and date
        announced and ZF0 = FLAG (1 binary, 3 resume), answers a ZCRC with
        the CRC-32 of DATAFILE's first bytes, sends DATAFILE from the place
        the receiver asks for and ends the session.
    zmodem_hostile_peer.py stream BYTE
        starts a session and then sends BYTE (a number) without end.
"""
import binascii
import os
import sys
import termios
import tty
import zlib

ZDLE = 0x18
ZRQINIT, ZRINIT, ZACK, ZFILE, ZSKIP, ZFIN, ZRPOS, ZDATA, ZEOF, ZCRC = 0, 1, 3, 4, 5, 8, 9, 10, 11, 13

out = sys.stdout.buffer
inp = sys.stdin.buffer.fileno()


def escape(data):
    res = bytearray()
    for c in data:
        if c & 0x7F in (0x18, 0x10, 0x11, 0x13):
            res += bytes([ZDLE, c ^ 0x40])
        else:
            res.append(c)
    return bytes(res)


def four(n):
    return bytes([n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >> 24) & 255])


def hex_header(ztype, p=b"\0\0\0\0"):
    raw = bytes([ztype]) + p
    crc = binascii.crc_hqx(raw, 0)
    return b"**\x18B" + binascii.hexlify(raw + bytes([crc >> 8, crc & 255])) + b"\r\x8a\x11"


def bin32_header(ztype, p):
    raw = bytes([ztype]) + p
    return b"*\x18C" + escape(raw + four(zlib.crc32(raw)))


def subpacket(data, end):
    return escape(data) + bytes([ZDLE, end]) + escape(four(zlib.crc32(data + bytes([end]))))


def send(data):
    out.write(data)
    out.flush()


buffer = bytearray()


def read_header():
    """The next hex header from the receiver: (type, position)."""
    global buffer
    while True:
        at = buffer.find(b"\x18B")
        if at >= 0 and len(buffer) >= at + 16:
            raw = binascii.unhexlify(bytes(buffer[at + 2:at + 16]))
            del buffer[:at + 16]
            return raw[0], int.from_bytes(raw[1:5], "little")
        chunk = os.read(inp, 4096)
        if not chunk:
            sys.exit(3)
        buffer += chunk


def wait_for(*types):
    while True:
        ztype, pos = read_header()
        if ztype in types:
            return ztype, pos


def start():
    send(b"rz\r" + hex_header(ZRQINIT))
    wait_for(ZRINIT)


def offer(name, size, mtime, flag, data):
    info = name + b"\0" + b"%d %o 100644 0 1 %d" % (size, mtime, size)
    send(bin32_header(ZFILE, bytes([0, 0, 0, flag])) + subpacket(info, ord("k")))
    while True:
        ztype, pos = wait_for(ZRPOS, ZSKIP, ZCRC, ZRINIT)
        if ztype == ZCRC:
            send(hex_header(ZCRC, four(zlib.crc32(data[:pos] if pos else data))))
            continue
        if ztype == ZRPOS:
            return pos
        if ztype == ZSKIP:
            return None


def send_file(data, pos):
    frame = bin32_header(ZDATA, four(pos))
    for at in range(pos, len(data), 1024):
        piece = data[at:at + 1024]
        frame += subpacket(piece, ord("h") if at + 1024 >= len(data) else ord("i"))
    if pos >= len(data):
        frame += subpacket(b"", ord("h"))
    send(frame + bin32_header(ZEOF, four(len(data))))
    wait_for(ZRINIT)


def finish():
    send(hex_header(ZFIN))
    wait_for(ZFIN)
    send(b"OO")


def main():
    tty.setraw(inp)
    attrs = termios.tcgetattr(inp)
    attrs[0] &= ~(termios.IXON | termios.IXOFF)
    termios.tcsetattr(inp, termios.TCSANOW, attrs)
    if sys.argv[1] == "send":
        name = sys.argv[2].encode("latin-1").decode("unicode_escape").encode("latin-1")
        size, mtime, flag = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        with open(sys.argv[6], "rb") as f:
            data = f.read()
        start()
        pos = offer(name, size, mtime, flag, data)
        if pos is not None:
            send_file(data, pos)
        finish()
    else:
        piece = bytes([int(sys.argv[2])]) * 512
        start()
        while True:
            send(piece)


if __name__ == "__main__":
    main()
