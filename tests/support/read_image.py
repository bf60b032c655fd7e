"""Decodes an image file, or grabs an X display, into raw RGB.

read_image.py FILE OUT      decode FILE (any format Pillow reads)
read_image.py --grab DISPLAY OUT
OUT gets a "WIDTH HEIGHT FORMAT\n" line followed by WIDTH * HEIGHT * 3 bytes.
"""
import sys

from PIL import Image


def main():
    if sys.argv[1] == "--grab":
        from PIL import ImageGrab

        image = ImageGrab.grab(xdisplay=sys.argv[2])
        out_path = sys.argv[3]
        kind = "GRAB"
    else:
        image = Image.open(sys.argv[1])
        out_path = sys.argv[2]
        kind = image.format
    rgb = image.convert("RGB")
    with open(out_path, "wb") as out:
        out.write(b"%d %d %s\n" % (rgb.width, rgb.height, kind.encode()))
        out.write(rgb.tobytes())


main()
