#!/usr/bin/env python3
"""Prints the report the Transfer Pak test ROM left in its EEPROM save (the
.eep file of the save folder); the layout is in README.md."""
import struct
import sys

KINDS = {0: "no controller", 1: "controller without a pak", 2: "a pak that is not a Transfer Pak",
         3: "Transfer Pak without a cart", 4: "Transfer Pak with a cart"}
FLAGS = [(0x01, "header checksum right"), (0x02, "RAM"), (0x04, "first bank read back"),
         (0x08, "last bank read back"), (0x20, "bank controller not driven"), (0x40, "joybus failures")]
MBCS = {0: "none", 1: "MBC1", 3: "MBC3", 5: "MBC5", 0xFF: "other"}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: read_report.py SAVE.eep")
    data = open(sys.argv[1], "rb").read()
    if len(data) < 512 or data[0:4] != b"TPKR" or data[4] != 1:
        sys.exit("read_report.py: %s holds no report of the Transfer Pak test ROM" % sys.argv[1])
    run, retries = struct.unpack(">HH", data[8:12])
    frames, = struct.unpack(">I", data[12:16])
    print("run %d, %s, %s, written after %d vertical blanks, %d blocks written again" %
          (run, "complete" if data[5] == 1 else "incomplete", "4 Kbit EEPROM" if data[7] == 1 else "no 4 Kbit EEPROM",
           frames, retries))
    for port in range(1, 5):
        r = data[16 + (port - 1) * 124:16 + port * 124]
        print("port %d: %s (controller status %02x %02x %02x)" % (port, KINDS.get(r[1], "kind %d" % r[1]), r[100],
                                                                   r[101], r[3]))
        if r[1] != 4:
            continue
        title = r[8:24].split(b"\0")[0].decode("ascii", "replace")
        ram, = struct.unpack(">I", r[32:36])
        print("  title %r, cart type %02x, RAM code %d: %d bytes in %d bank%s, %s" %
              (title, r[24], r[26], ram, r[7], "" if r[7] == 1 else "s", MBCS.get(r[6], "?")))
        print("  header checksum %02x, computed %02x; pak power %02x, status %02x; %d joybus failures" %
              (r[27], r[28], r[4], r[5], r[102]))
        print("  flags: " + (", ".join(name for bit, name in FLAGS if r[2] & bit) or "none"))
        print("  RAM 0-31 before:   " + r[36:68].hex())
        print("  RAM last 32 before: " + r[68:100].hex())


if __name__ == "__main__":
    main()
