#!/usr/bin/python3
"""Writes each PNG image of a Windows .ico as <size>.png into a folder.

    ico-pngs.py ICON.ico OUT_DIR

host/icons/icon.ico holds the application icon drawn at each of its sizes
(scripts/assets/make-pictures.py), every one stored as a PNG: the hicolor
theme gets those exact images, not rescaled copies.
"""

import struct
import sys
from pathlib import Path


def main():
    ico, out = Path(sys.argv[1]), Path(sys.argv[2])
    data = ico.read_bytes()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit(f"{ico}: not an icon file")
    out.mkdir(parents=True, exist_ok=True)
    for index in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        image = data[offset : offset + size]
        if not image.startswith(b"\x89PNG\r\n\x1a\n"):
            sys.exit(f"{ico}: image {index} is not a PNG")
        # The PNG's own header holds the true size (0 in the directory means 256).
        png_width, png_height = struct.unpack_from(">II", image, 16)
        if png_width != png_height or (width or 256) != png_width or (height or 256) != png_height:
            sys.exit(f"{ico}: image {index} is not square or does not match its directory entry")
        (out / f"{png_width}.png").write_bytes(image)
        print(png_width)


if __name__ == "__main__":
    main()
