#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/ from tests/fixtures and small hand-made cases.

Run it from anywhere; it rewrites only the seeds it makes (names starting with "seed-"), so
inputs that the fuzzers found and that were kept stay where they are.
"""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent
FIXTURES = ROOT.parent / "tests" / "fixtures"
CORPUS = ROOT / "corpus"
STX, ETX, DLE = 0x0F, 0x04, 0x05


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def escape(data):
    out = bytearray()
    for byte in data:
        if byte in (STX, ETX, DLE):
            out.append(DLE)
        out.append(byte)
    return bytes(out)


def frame(payload, with_crc=True):
    body = payload + (struct.pack("<H", crc16(payload)) if with_crc else b"")
    return bytes([STX]) + escape(body) + bytes([ETX])


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data)


def hex_record(address, kind, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + data
    return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper() + "\n"


def hex_file(records):
    return "".join(records).encode() + b":00000001FF\n"


def hex_seeds():
    # The first byte picks the profile: Family14, Family16, Family24, Family32, Family32 high.
    write("hex_import", "marker-board", bytes([1]) + (FIXTURES / "hex-marker-board.hex").read_bytes())
    small = hex_file([hex_record(0, 0, bytes(range(16)))])
    for profile in range(5):
        write("hex_import", f"small-{profile}", bytes([profile]) + small)
    high = hex_file([":020000041D00DD\n", hex_record(0, 0, b"\x11\x22\x33\x44")])
    write("hex_import", "family32-high", bytes([4]) + high)
    eeprom = hex_file([":0200000400F00A\n", hex_record(0, 0, b"\xAA\xBB")])
    write("hex_import", "eeprom", bytes([1]) + eeprom)
    config = hex_file([":020000040030CA\n", hex_record(1, 0, b"\x07")])
    write("hex_import", "config", bytes([1]) + config)
    edge = hex_file([hex_record(0xFFFE, 0, b"\x01\x02\x03\x04")])
    write("hex_import", "end-of-flash", bytes([1]) + edge)
    bad = small.replace(b"FF\n", b"FE\n", 1)
    write("hex_import", "bad-checksum", bytes([1]) + bad)
    write("hex_import", "not-hex", bytes([2]) + b"hello\n:zz\n")


def cut(replies):
    """The receive target's input: each reply after its length byte."""
    out = bytearray()
    for reply in replies:
        assert len(reply) < 256
        out.append(len(reply))
        out += reply
    return bytes(out)


def receive_seeds():
    flash = [frame(bytes([0xFF] * n)) for n in (48, 48, 32)]
    eeprom = [frame(bytes(range(32)))]
    info = frame(bytes([0x00, 0x04, 1, 5, 1, 4]) + struct.pack("<I", 0xFC00) + struct.pack("<H", 0x613))
    crcs = [frame(bytes(32), with_crc=False)]
    write("receive_path", "all-answered", cut(flash + eeprom + crcs + [bytes([STX]), info]))
    write("receive_path", "flash-only", cut(flash))
    write("receive_path", "short-reply", cut([frame(bytes([0xFF] * 47))] + flash))
    write("receive_path", "zero-gained", cut([bytes([STX, 0]) + frame(bytes([0xFF] * 48))[1:]] + flash))
    write("receive_path", "info-only", cut([b""] * 6 + [bytes([STX]), info]))


def catalog_seeds():
    row = ["2", "64", "1024", "0", "0x10000", "0xF00000", "0xF00400", "0x200000", "0x200008",
           "0x300000", "0x30000E", "0", "0xF60", "0x300001", "7", "0xCF"]
    write("catalog_values", "marker-board", "\n".join(row).encode())
    odd = ["0b10", "-5", "0x0x10", "12ab", " 5", "4294967296", "-2147483648", "2147483648",
           "0xFFFFFFFF", "0X10", "0x", "-", "0b", "+1", "\u0661", ""]
    write("catalog_values", "odd-numbers", "\n".join(odd).encode())
    inverted = list(row)
    inverted[3], inverted[4] = "0x10000", "0"
    write("catalog_values", "inverted-flash", "\n".join(inverted).encode())


def request(payload):
    return frame(payload)


def sim_seeds():
    sync = bytes([STX])
    info = request(b"\x00")
    read = request(b"\x01" + struct.pack("<IH", 0, 64))
    crc = request(b"\x02" + struct.pack("<IH", 0, 4))
    erase_boot = request(b"\x03" + struct.pack("<IB", 0xFC00, 1))
    write_boot = request(b"\x04" + struct.pack("<IB", 0xFC00, 1) + bytes(64))
    write_low = request(b"\x04" + struct.pack("<IB", 0, 1) + bytes(64))
    eeprom = request(b"\x05" + struct.pack("<IH", 0, 16))
    weeprom = request(b"\x06" + struct.pack("<IH", 0, 4) + b"\x01\x02\x03\x04")
    config = request(b"\x07" + struct.pack("<IB", 0x300000, 2) + b"\x00\x00")
    bulk = request(b"\x0B")
    stream = sync + info + read + crc + erase_boot + write_boot + write_low + eeprom + weeprom + config + bulk
    for device in range(5):
        write("sim_request", f"requests-{device}", bytes([device, 40]) + stream)
    write("sim_request", "lone-etx", bytes([0, 0]) + sync + info + bytes([ETX]) + read)


def screen_seeds():
    for name in ("screen-pattern.tbs", "screen-pattern-crlf.tbs"):
        text = (FIXTURES / name).read_bytes()
        write("boot_screen", name, bytes([0]) + text)
    write("boot_screen", "oversized", bytes([1]) + b"255\n")
    write("boot_screen", "odd-lines", bytes([0]) + b"1\n-12\n\n1234\nabc\r\n999\n256\n\x00\x01\n7")


if __name__ == "__main__":
    hex_seeds()
    receive_seeds()
    catalog_seeds()
    sim_seeds()
    screen_seeds()
