"""Prints width, height and the number of distinct colours of an image."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    rgb = image.convert("RGB")
    colours = rgb.getcolors(maxcolors=1 << 24)
    print(rgb.width, rgb.height, len(colours))
