#!/usr/bin/env python3
"""Builds the fuzz targets' large seeds: valid inputs of every size class up
to each format's largest, which mutation cannot reach from the small seeds
kept in fuzz/corpus (a hashed stream of 256 KiB, a full media channel).

    scripts/fuzz_seeds.py OUT_DIR

writes OUT_DIR/<target>/<seed> for the targets that need them. The bytes
follow from the formats alone (fixed pseudo-random contents), so every run
makes the same seeds.
"""
import hashlib
import os
import random
import struct
import sys

# RAM sizes of the Game Boy carts (RAM size codes 0 to 5, and MBC2's).
RAM_CLASSES = [512, 2048, 8192, 32768, 65536, 131072]
CLOCK_TRAILER = 48
LARGEST_SAVE = 131072 + CLOCK_TRAILER  # 131,120
CHANNEL_SIZE = 6237376
# A clock time stamp well inside the accepted range (2020-01-01).
STAMP = 1577836800


def pattern(size, seed):
    return random.Random(seed).randbytes(size)


def clock_trailer():
    # Two register groups: seconds, minutes, hours, day low, day high as
    # 32-bit little-endian fields; then the 64-bit time stamp.
    registers = struct.pack("<5I", 30, 15, 12, 100, 0)
    return registers + registers + struct.pack("<Q", STAMP)


def save_of(ram, clock, seed):
    body = pattern(ram, seed)
    if ram == 32768 and not any(body):
        body = b"\x01" + body[1:]
    return body + (clock_trailer() if clock else b"")


def ram_code(ram):
    return {512: 0, 2048: 1, 8192: 2, 32768: 3, 131072: 4, 65536: 5}[ram]


def cart_header(ram, clock):
    header = bytearray(336)
    header[0x147] = (0x10 if clock else 0x1B) if ram != 512 else 0x06
    header[0x149] = ram_code(ram)
    return bytes(header)


def transfer_stream(session, items):
    out = bytearray(b"TTPS" + struct.pack(">II", 1, 2) + hashlib.sha256(session.encode()).digest())
    for index, (payload, value) in enumerate(items, start=1):
        out += struct.pack(">IIIi", 48, index, len(payload), value) + hashlib.sha256(payload).digest() + payload
    return bytes(out)


def seeds_transfer_sav_receive():
    seeds = {}
    for ram in RAM_CLASSES:
        first = save_of(ram, False, ram)
        second = save_of(ram, ram != 512, ram + 1)
        seeds[f"stream_{ram}"] = b"\x00" + transfer_stream("fuzz-session", [(first, 0), (second, 7)])
    # The largest stream: two 128 KiB saves with their clocks (262,381 bytes
    # with the piece byte), read in pieces of 200 bytes.
    largest = save_of(131072, True, 3)
    seeds["stream_largest"] = b"\xc8" + transfer_stream("fuzz-session", [(largest, 1), (largest, 2)])
    return seeds


def seeds_transfer_sav_ready():
    seeds = {}
    for ram in RAM_CLASSES:
        seeds[f"ram_{ram}"] = cart_header(ram, False) + save_of(ram, False, ram)
        if ram != 512:
            seeds[f"clock_{ram}"] = cart_header(ram, True) + save_of(ram, True, ram)
    return seeds  # the largest: 336 + 131,120 = 131,456 bytes


def seeds_save_stage():
    seeds = {}
    for ram in RAM_CLASSES:
        for clock in (False, True):
            if clock and ram == 512:
                continue
            save = save_of(ram, clock, ram)
            header = bytes([cart_header(ram, clock)[0x147], ram_code(ram), 0x40 if clock else 0x00])
            seeds[f"save_{ram}{'_clock' if clock else ''}"] = header + struct.pack(">I", len(save))[1:] + save
    return seeds  # the largest: 6 + 131,120 = 131,126 bytes


def channel(width, height, audio_bytes):
    out = bytearray(CHANNEL_SIZE)
    out[0:8] = b"S64IPC1\0"
    struct.pack_into("<Ii", out, 8, 4, 0)
    frame_bytes = width * height * 3
    struct.pack_into("<IIIIIIQ", out, 16, 2, 1, width, height, 1, frame_bytes, 1000)
    out[192:192 + frame_bytes] = pattern(frame_bytes, width)
    struct.pack_into("<II", out, 48, 2, 0)
    struct.pack_into("<QQQI", out, 56, 900, 899, 899 * 33333, 40000)
    struct.pack_into("<IIIIIIQ", out, 160, 2, 1, 48000, 2, audio_bytes, 0, 1000)
    audio_at = 192 + 1920 * 1080 * 3
    out[audio_at:audio_at + audio_bytes] = pattern(audio_bytes, 5)
    return bytes(out)


def seeds_remote_media_reader():
    # The control byte 0x08: the whole channel, destinations of full size.
    return {
        "stream_frame": b"\x08" + channel(640, 480, 16384),
        "largest_frame": b"\x08" + channel(1920, 1080, 16384),
    }  # 1 + 6,237,376 bytes


def seeds_scale_stream_frame():
    limit = 256 * 1024
    seeds = {}
    for width, height, pad, path in [(8192, 10, 7, 3), (1, 8192, 7, 2), (640, 480, 0, 1), (320, 240, 4, 0)]:
        header = struct.pack(">HH", width - 1, height - 1) + bytes([pad, path])
        seeds[f"{width}x{height}"] = header + pattern(limit, width + height)
    return seeds  # 6 + 256 KiB


def dns_name(text):
    return b"".join(bytes([len(label)]) + label.encode() for label in text.split(".")) + b"\0"


def mdns_response(size):
    """A response of exactly `size` bytes: PTR, SRV and A, then TXT records."""
    instance = dns_name("GB Runtime._gb_runtime._tcp.local")
    records = [
        (dns_name("_gb_runtime._tcp.local"), 12, 1, instance),
        (instance, 33, 0x8001, struct.pack(">HHH", 0, 0, 4321) + dns_name("gb_runtime.local")),
        (dns_name("gb_runtime.local"), 1, 0x8001, bytes([10, 77, 0, 9])),
    ]
    fixed = len(instance) + 10
    remaining = size - 12 - sum(len(o) + 10 + len(r) for o, _, _, r in records)
    while remaining > 0:
        # A TXT record holds one string of up to 255 bytes; the last one takes
        # what is left, and never less than one byte of RDATA.
        rdlength = min(256, remaining - fixed)
        if 0 < remaining - fixed - rdlength < fixed + 1:
            rdlength = remaining - fixed - (fixed + 1)
        records.append((instance, 16, 1, bytes([rdlength - 1]) + b"t" * (rdlength - 1)))
        remaining -= fixed + rdlength
    body = b"".join(o + struct.pack(">HHIH", t, c, 120, len(r)) + r for o, t, c, r in records)
    message = struct.pack(">HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + body
    assert len(message) == size, (len(message), size)
    return message


def seeds_mdns_message():
    full = mdns_response(1500)
    return {"largest_response": b"\x16" + full, "response": b"\x16" + mdns_response(182)}  # 1 + 1500


def seeds_mdns_name():
    name = ".".join(["a" * 63, "b" * 63, "c" * 63, "d" * 63])  # 255 characters
    message = dns_name(name)
    message += b"\xc0\x00" * ((1500 - len(message)) // 2)
    return {"longest_name": b"\x00\x00" + message}  # 2 + 1500


def seeds_gb_menu_config():
    # Every setting once, each line at the 511 bytes the loader takes (pieces
    # of a list may start with blanks; a single name may not, so those lines
    # are short).
    def padded_list(key, names):
        line = f"{key}="
        return line + " " * (511 - len(line) - len(names)) + names

    lines = [
        padded_list("slot1_keys", "Right,Left,Up,Down,Z,X,Right Shift,Return"),
        padded_list("slot2_keys", "D,A,W,S,G,H,R,T"),
        "fast_key=F", "screenshot_key=P", "escape_key=Escape", "turbo_hold_key=Tab", "reset_key=Backspace",
        "recent_slot1_rom=" + "g" * (511 - len("recent_slot1_rom=") - 4) + ".gbc",
        "display_scale=" + " " * 0 + "AUTO",
    ]
    return {"longest_lines": ("\n".join(lines) + "\n").encode()}


def with_leading_zeros(spec, length):
    """`spec` brought to `length` bytes by zeros before its first number."""
    sign = spec[0] if spec[0] in "+-" else ""
    return sign + "0" * (length - len(spec)) + spec[len(sign):]


KEYMAP = "-1|" + ",".join(["1:7:0"] * 18)
HOTKEYS = ",".join(["0:0:0:-1"] * 27)


def seeds_n64_menu_config():
    # Every setting, each line at the 1055 bytes the loader takes.
    lines = ["rom=roms/Beta.N64"]
    for i in range(1, 5):
        prefix = f"keymap{i}="
        lines += [f"controller{i}=1", prefix + with_leading_zeros(KEYMAP, 1055 - len(prefix))]
    lines.append("hotkeys=" + with_leading_zeros(HOTKEYS, 1055 - len("hotkeys=")))
    lines += ["slot1=roms/Red.gb", "slot2=/carts/roms/Blue.gbc", "slot3=roms/Red.gb", "rom=roms/Gamma.z64"]
    return {"longest_lines": ("\r\n".join(lines) + "\r\n").encode(),
            "default": ("\n".join(["rom=roms/Alpha.z64", "controller1=2", "keymap1=" + KEYMAP,
                                   "hotkeys=" + HOTKEYS]) + "\n").encode()}


def seeds_stop_request():
    return {"request": b"S64STOP1\n", "no_line_feed": b"S64STOP1", "crlf": b"S64STOP1\r\n",
            "trailing": b"S64STOP1\n" + b"x" * 55}


def seeds_binding_list_parse():
    names = ["Right", "Left", "Up", "Down", "Z", "X", "Right Shift", "Return"]
    text = ",".join(names)
    # Blanks before each name and empty pieces bring it to 1535 bytes.
    pad = 1535 - len(text)
    return {"longest_list": (",".join(" " * (pad // 8) + n for n in names) + "," * (pad % 8)).encode()}


def seeds_key_from_name():
    return {"longest_name": ("JOY_BUTTON_" + "0" * 499 + "5").encode()}  # 511 bytes


def seeds_choice_list():
    # 64 adds of 600-byte names (past the 511-byte cut), then a sort and
    # cycles through them all.
    out = bytearray()
    for i in range(64):
        out += b"\x00\xff" + (f"{i:02d}" + "n" * 598).encode()
    out += b"\x04"
    out += b"\x01\x01\x27" * 64
    return {"full_list": bytes(out)}


def seeds_log_settings():
    lines = ["#" + "c" * 300, "enabled" + " " * 100 + "=" + " " * 10 + "yes", "log=" + "0" * 200]
    return {"long_lines": ("\n".join(lines) + "\n").encode()}


TARGETS = {
    "fuzz_transfer_sav_receive": seeds_transfer_sav_receive,
    "fuzz_transfer_sav_ready": seeds_transfer_sav_ready,
    "fuzz_save_stage": seeds_save_stage,
    "fuzz_remote_media_reader": seeds_remote_media_reader,
    "fuzz_scale_stream_frame": seeds_scale_stream_frame,
    "fuzz_mdns_message": seeds_mdns_message,
    "fuzz_mdns_name": seeds_mdns_name,
    "fuzz_gb_menu_config": seeds_gb_menu_config,
    "fuzz_n64_menu_config": seeds_n64_menu_config,
    "fuzz_stop_request": seeds_stop_request,
    "fuzz_binding_list_parse": seeds_binding_list_parse,
    "fuzz_key_from_name": seeds_key_from_name,
    # The longest SPEC a setup file line holds (1055 bytes less the key).
    "fuzz_keymap_parse": lambda: {"longest_spec": with_leading_zeros(KEYMAP, 1055 - len("keymap1=")).encode()},
    "fuzz_hotkeys_parse": lambda: {"longest_spec": with_leading_zeros(HOTKEYS, 1055 - len("hotkeys=")).encode()},
    "fuzz_gb_menu_choice_list": seeds_choice_list,
    "fuzz_log_settings": seeds_log_settings,
}


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for target, make in TARGETS.items():
        folder = os.path.join(argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in make().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
