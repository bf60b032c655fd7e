#!/usr/bin/env python3
"""Assembles the test ROM: a big-endian .z64 of 1 MiB with the cart header,
the boot code at 0x40 and the program at 0x1000, and the header checksum
the console's boot code for the 6102 security chip computes over the 1 MiB
after offset 0x1000 (bytes past the end of the ROM count as zero). Also
writes the Mupen64Plus ROM database entry that marks the ROM by its MD5 as a
Transfer Pak game with a 4 Kbit EEPROM."""
import argparse
import hashlib
import struct
import sys

ROM_SIZE = 0x100000
BOOT_OFFSET = 0x40
PROGRAM_OFFSET = 0x1000
CHECKSUM_LENGTH = 0x100000
MASK = 0xFFFFFFFF


def checksum_6102(rom):
    """The two header words the 6102 boot code expects at 0x10 and 0x14."""
    seed = (0x3F * 0x5D588B65 + 1) & MASK
    a = b = c = d = e = f = seed
    data = rom[PROGRAM_OFFSET:PROGRAM_OFFSET + CHECKSUM_LENGTH]
    data = data + bytes(CHECKSUM_LENGTH - len(data))
    for (word,) in struct.iter_unpack(">I", data):
        total = (f + word) & MASK
        if total < f:
            d = (d + 1) & MASK
        f = total
        c ^= word
        shift = word & 31
        rotated = ((word << shift) | (word >> (32 - shift))) & MASK if shift else word
        e = (e + rotated) & MASK
        if b > word:
            b ^= rotated
        else:
            b ^= f ^ word
        a = (a + (e ^ word)) & MASK
    return f ^ d ^ c, e ^ b ^ a


def header(entry, name, game_id):
    title = name.encode("ascii")[:20].ljust(20, b" ")
    return (struct.pack(">IIII", 0x80371240, 0x0000000F, entry, 0) + bytes(8) + bytes(8) + title + bytes(7) +
            b"N" + game_id.encode("ascii") + b"E" + bytes(1))


def verify(paths):
    """Recomputes the checksum of existing ROMs (.z64 or byte-swapped .v64)
    and compares it with their headers. Exit 77 when a ROM is absent."""
    for path in paths:
        try:
            data = open(path, "rb").read()
        except OSError as error:
            print("make_z64.py: %s: %s" % (path, error.strerror))
            sys.exit(77)
        if data[:4] == bytes.fromhex("37804012"):
            swapped = bytearray(data)
            swapped[0::2], swapped[1::2] = data[1::2], data[0::2]
            data = bytes(swapped)
        if data[:4] != bytes.fromhex("80371240"):
            sys.exit("make_z64.py: %s is not a big-endian or byte-swapped N64 ROM" % path)
        stored = struct.unpack(">II", data[0x10:0x18])
        computed = checksum_6102(data)
        if stored != computed:
            sys.exit("make_z64.py: %s: header %08X %08X, computed %08X %08X" % ((path,) + stored + computed))
        print("%s: checksum %08X %08X" % ((path,) + computed))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--verify":
        verify(sys.argv[2:])
        return
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--boot", required=True, help="flat boot code, at most 0xFC0 bytes")
    parser.add_argument("--program", required=True, help="flat program, loaded at the entry point")
    parser.add_argument("--entry", required=True, type=lambda text: int(text, 0))
    parser.add_argument("--name", required=True, help="internal name, up to 20 ASCII characters")
    parser.add_argument("--game-id", default="TQ")
    parser.add_argument("--good-name", required=True, help="the name in the ROM database entry")
    parser.add_argument("--out", required=True)
    parser.add_argument("--ini-entry", required=True, help="where the ROM database entry goes")
    args = parser.parse_args()

    boot = open(args.boot, "rb").read()
    program = open(args.program, "rb").read()
    if len(boot) > PROGRAM_OFFSET - BOOT_OFFSET:
        sys.exit("make_z64.py: boot code of %d bytes does not fit before 0x1000" % len(boot))
    if len(program) > ROM_SIZE - PROGRAM_OFFSET:
        sys.exit("make_z64.py: program of %d bytes does not fit the ROM" % len(program))
    if len(args.game_id) != 2:
        sys.exit("make_z64.py: the game id has two characters")

    rom = bytearray(ROM_SIZE)
    rom[0:0x40] = header(args.entry, args.name, args.game_id)
    rom[BOOT_OFFSET:BOOT_OFFSET + len(boot)] = boot
    rom[PROGRAM_OFFSET:PROGRAM_OFFSET + len(program)] = program
    crc1, crc2 = checksum_6102(bytes(rom))
    rom[0x10:0x18] = struct.pack(">II", crc1, crc2)

    with open(args.out, "wb") as out:
        out.write(rom)
    md5 = hashlib.md5(rom).hexdigest().upper()
    with open(args.ini_entry, "w", encoding="ascii") as out:
        out.write("\n[%s]\nGoodName=%s\nCRC=%08X %08X\nSaveType=Eeprom 4KB\nTransferpak=Yes\nPlayers=4\n" %
                  (md5, args.good_name, crc1, crc2))


if __name__ == "__main__":
    main()
