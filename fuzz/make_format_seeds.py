#!/usr/bin/env python3
"""Makes the seeds of the format readers' fuzz targets in fuzz/corpus/<target>/:
small files of each format's parts (each XBin run kind, fonts of 256 and 512
glyphs, iCE Draw runs, TundraDraw positions and colours), laid out as each
target takes its input (see the target's first lines); and for fuzz_loader,
pictures whose SAUCE record names a binary format.
Usage: fuzz/make_format_seeds.py"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# fuzz_xbin: width low byte, height, font height, flags; then palette, font, cells.
palette = bytes(range(48))
write("fuzz_xbin", "plain", bytes([4, 2, 16, 0x00]) + b"a\x1fb\x2ec\x3dd\x4c" * 2)
write("fuzz_xbin", "runs", bytes([4, 4, 16, 0x04]) + b"\x02a1b2c3" + b"\x42x123" + b"\x827abc" + b"\xc4q9" + b"\xffz1")
write("fuzz_xbin", "palette_font", bytes([2, 1, 8, 0x0b]) + palette + bytes(range(256)) * 8 + b"A\x07B\x70")
write("fuzz_xbin", "font_512", bytes([1, 1, 2, 0x16]) + bytes(1024) + b"\xc0Z\x0f")
write("fuzz_xbin", "wide", bytes([0xff, 3, 16, 0x07]) + b"\xff#\x07" * 40)

# fuzz_binary_text: width (16 bits, the low 10 used); then (character, attribute) pairs.
write("fuzz_binary_text", "default_width", b"\x00\x00" + b"A\x07" * 330)
write("fuzz_binary_text", "narrow", b"\x03\x00" + b"xyZ\x1e" * 5 + b"!")

# fuzz_artworx: bit 0 of the first byte gives it a palette and font made of the input.
write("fuzz_artworx", "cells", b"\x01" + b"A\x07B\x1f" * 100)
write("fuzz_artworx", "short", b"\x00\x01\x02")

# fuzz_ice_draw: last column (low byte, then 2 bits), top bit: give it a tail.
write("fuzz_ice_draw", "runs", b"\x4f\x80" + b"ab" + b"\x01\x00" + struct.pack("<H", 300) + b"r\x1e" + b"cd")
write("fuzz_ice_draw", "no_tail", b"\x03\x00" + b"ab\x01\x00\x05")

# fuzz_tundra: columns (0: 80), then the commands after the header.
def be(v):
    return struct.pack(">I", v)

write("fuzz_tundra", "commands", b"\x00" + b"ab" + b"\x01" + be(3) + be(10) + b"\x02c" + be(0xFFFC0000) +
      b"d" + b"\x04e" + be(0x0000FC) + b"\x06f" + be(0x00FC00) + be(0x808080))
write("fuzz_tundra", "many_colours", b"\x02" + b"".join(b"\x02#" + be(i * 0x030507) for i in range(40)))

# fuzz_pcboard and fuzz_avatar: screens as they are.
write("fuzz_pcboard", "codes", b"@X1FHello @USER@, @@ you\r\n@X4E\x1b[2J@CLS@mail@host @X0")
write("fuzz_avatar", "codes", b"\x0c\x16\x01\x1eA\x19z\x05\x16\x08\x03\x04B\x16\x07\x16\x02C\x16\x19\x02xy\x03"
      b"\x16\x0d\x07#\x02\x03\x1b[1;31mD\x16\x03\x16\x04\x16\x05\x16\x06")


# fuzz_loader: pictures whose SAUCE record names a binary format.
def sauce(data_type, file_type, tinfo1=0, flags=0):
    record = (b"SAUCE00" + b" " * 75 + b"20260101" + bytes(4) + bytes([data_type, file_type]) +
              struct.pack("<HHHH", tinfo1, 0, 0, 0) + bytes([0, flags]) + bytes(22))
    assert len(record) == 128
    return record


write("fuzz_loader", "sauce_binary_text", b"A\x1fB\x2e" * 50 + b"\x1a" + sauce(5, 2, 0, 1))
write("fuzz_loader", "sauce_xbin", b"XBIN\x1a" + struct.pack("<HH", 4, 2) + bytes([16, 4]) +
      b"\xc3A\x1e\x03a\x07b\x17c\x27d\x37" + b"\x1a" + sauce(6, 0))
write("fuzz_loader", "sauce_tundra", b"\x18TUNDRA24\x01" + struct.pack(">ii", 1, 2) + b"\x06T" +
      struct.pack(">II", 0xFC0000, 0xFC) + b"\x1a" + sauce(1, 8, 80))
