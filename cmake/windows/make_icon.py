#!/usr/bin/env python3
"""Writes the programs' icon: an ICO file with 16, 32 and 48 pixel images.

    make_icon.py OUT.ico

Each image is a 32-bit BMP entry (BGRA rows bottom-up, then the 1-bit AND
mask): a rounded square in the product's blue with a white "T".
"""
import struct
import sys

BLUE = (0x2B, 0x5C, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(size, x, y):
    """(r, g, b, a) of the icon drawn at `size` pixels, (0, 0) at the top."""
    radius = size / 5
    # Outside the rounded corners: transparent.
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius ** 2:
        return (0, 0, 0, 0)
    unit = size / 16
    bar = 3 * unit <= y < 5.5 * unit and 3 * unit <= x < 13 * unit
    stem = 5.5 * unit <= y < 13 * unit and 6.75 * unit <= x < 9.25 * unit
    r, g, b = WHITE if bar or stem else BLUE
    return (r, g, b, 0xFF)


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a) for r, g, b, a in (pixel(size, x, y) for x in range(size))))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            if pixel(size, x, y)[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + b"".join(rows) + bytes(mask)


def main():
    sizes = (16, 32, 48)
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
