#!/usr/bin/env python3
"""Lays out two Game Boy carts for the Transfer Pak demo in a storage folder
(slot1: MBC3 with a clock and 32 KiB of RAM, its save with a clock trailer;
slot2: MBC5 with 8 KiB), unless the folder already holds slotN.gbc. They
carry no game: a header the test ROM reads and RAM with readable text."""
import os
import struct
import sys
import time


def cart(title, cart_type, ram_code):
    rom = bytearray(0x8000)
    rom[0x134:0x144] = title.encode("ascii").ljust(16, b"\0")
    rom[0x147] = cart_type
    rom[0x149] = ram_code
    checksum = 0
    for value in rom[0x134:0x14D]:
        checksum = (checksum - value - 1) & 0xFF
    rom[0x14D] = checksum
    return bytes(rom)


def ram(size, text):
    line = text.encode("ascii")
    return (line * (size // len(line) + 1))[:size]


def trailer():
    now = time.localtime()
    registers = struct.pack("<5I", now.tm_sec % 60, now.tm_min, now.tm_hour, now.tm_yday & 0xFF, now.tm_yday >> 8)
    return registers + registers + struct.pack("<Q", int(time.time()) - 60)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: demo_carts.py STORAGE")
    storage = sys.argv[1]
    os.makedirs(storage, exist_ok=True)
    slots = [
        ("DEMO CLOCK CART", 0x10, 3, ram(32768, "TESSARIN DEMO SAVE 1 ") + trailer()),
        ("DEMO MBC5 CART", 0x1B, 2, ram(8192, "TESSARIN DEMO SAVE 2 ")),
    ]
    for number, (title, cart_type, ram_code, save) in enumerate(slots, 1):
        base = os.path.join(storage, "slot%d" % number)
        if os.path.exists(base + ".gbc"):
            continue
        with open(base + ".gbc", "wb") as out:
            out.write(cart(title, cart_type, ram_code))
        with open(base + ".sav", "wb") as out:
            out.write(save)


if __name__ == "__main__":
    main()
