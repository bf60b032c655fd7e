#!/usr/bin/env python3
"""Writes the menus' 5x7 bitmap font (bitmap_text/bitmap_font.h) as a C table
for the test ROM, so the ROM draws with the same glyphs as the menus."""
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: font_table.py bitmap_font.h out.h")
    source = open(sys.argv[1], encoding="utf-8").read()
    entry = re.compile(r"\{'(\\\\|\\'|[^'\\])',\s*\{((?:\s*0x[0-9A-Fa-f]{2}\s*,?){7})\}\}")
    glyphs = {}
    for match in entry.finditer(source):
        code = match.group(1)
        if code.startswith("\\"):
            code = code[1:]
        rows = [int(value, 16) for value in re.findall(r"0x[0-9A-Fa-f]{2}", match.group(2))]
        glyphs[ord(code)] = rows
    if ord("A") not in glyphs or ord("0") not in glyphs:
        sys.exit("font_table.py: no glyphs found in " + sys.argv[1])
    lines = [
        "/* Generated from bitmap_text/bitmap_font.h by font_table.py. */",
        "static const unsigned char font_rows[96][7] = {",
    ]
    for code in range(32, 128):
        rows = glyphs.get(code, [0] * 7)
        lines.append("    {" + ", ".join("0x%02X" % row for row in rows) + "},")
    lines.append("};")
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
