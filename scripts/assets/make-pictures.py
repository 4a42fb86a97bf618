#!/usr/bin/python3
"""Regenerates the pictures drawn from the brand mark.

Needs the Debian packages librsvg2-bin (rsvg-convert) and optipng.
Run from anywhere: scripts/assets/make-pictures.py

Writes:
  ui/icons/brandMark.generated.ts  the mark's shapes for the inline BrandMark
  scripts/assets/welcome.svg       the welcome illustration as a vector drawing
  ui/assets/welcome.png            548x1094 RGBA, sRGB, 144 dpi, optimised
  host/icons/icon.png              the mark on a transparent ground, 256 px
  host/icons/icon.ico              16, 24, 32, 48, 64, 128, 256 px, each a PNG; 16 and
                                   24 px draw the simplified mark (brand.small_mark_paths)
"""

import json
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from brand import mark_paths, mark_svg, mark_svg_group, small_mark_svg  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent

WELCOME_SIZE = (548, 1094)
PIXELS_PER_METRE = 5669  # 144 dpi
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def welcome_svg():
    w, h = WELCOME_SIZE
    tile, radius = 236, 54
    tx, ty = (w - tile) / 2, (h - tile) / 2
    mark = 168
    mx, my = (w - mark) / 2, (h - mark) / 2 - 4
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">
  <defs>
    <linearGradient id="field" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="{w}" y2="{h}">
      <stop offset="0" stop-color="#f8d2bb"/>
      <stop offset="0.22" stop-color="#f4c3d3"/>
      <stop offset="0.52" stop-color="#b98cff"/>
      <stop offset="0.8" stop-color="#7b5cff"/>
      <stop offset="1" stop-color="#4a36c8"/>
    </linearGradient>
    <radialGradient id="glow" gradientUnits="userSpaceOnUse" cx="{w * 0.18}" cy="{h * 0.1}" r="{w * 0.9}">
      <stop offset="0" stop-color="#fff3ea" stop-opacity="0.75"/>
      <stop offset="1" stop-color="#fff3ea" stop-opacity="0"/>
    </radialGradient>
    <radialGradient id="depth" gradientUnits="userSpaceOnUse" cx="{w * 0.9}" cy="{h * 0.95}" r="{w * 1.1}">
      <stop offset="0" stop-color="#3a2aa8" stop-opacity="0.55"/>
      <stop offset="1" stop-color="#3a2aa8" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff"/>
      <stop offset="0.72" stop-color="#ffffff"/>
      <stop offset="1" stop-color="#eee6fb"/>
    </linearGradient>
    <filter id="shadow" x="-30%" y="-30%" width="160%" height="170%">
      <feGaussianBlur stdDeviation="18"/>
    </filter>
  </defs>
  <rect width="{w}" height="{h}" fill="url(#field)"/>
  <rect width="{w}" height="{h}" fill="url(#glow)"/>
  <rect width="{w}" height="{h}" fill="url(#depth)"/>
  <rect x="{tx}" y="{ty + 22}" width="{tile}" height="{tile}" rx="{radius}" fill="#2b1d7a" opacity="0.28" filter="url(#shadow)"/>
  <rect x="{tx}" y="{ty}" width="{tile}" height="{tile}" rx="{radius}" fill="url(#tile)"/>
  {mark_svg_group(transform=f"translate({mx} {my}) scale({mark / 40})")}
</svg>
"""


def chunks(data):
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG")
    pos = len(PNG_SIGNATURE)
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        yield kind, data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def mark_srgb_144dpi(data):
    """Keeps IHDR, IDAT and IEND and adds sRGB (perceptual) and pHYs (144 dpi)."""
    out = [PNG_SIGNATURE]
    for kind, body in chunks(data):
        if kind == b"IHDR":
            out.append(chunk(kind, body))
            out.append(chunk(b"sRGB", b"\x00"))
            out.append(chunk(b"pHYs", struct.pack(">IIB", PIXELS_PER_METRE, PIXELS_PER_METRE, 1)))
        elif kind in (b"IDAT", b"IEND"):
            out.append(chunk(kind, body))
    return b"".join(out)


def _unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        prev = line
    return rows


def rgb_to_rgba(data):
    """An opaque RGB PNG as RGBA with full alpha (rsvg-convert writes opaque pictures as RGB)."""
    header = next(chunks(data))[1]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if colour == 6:
        return data
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError("expected an 8-bit, non-interlaced RGB PNG")
    raw = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    out = bytearray()
    for line in _unfilter(raw, width, height, 3):
        rgba = bytearray(width * 4)
        rgba[0::4], rgba[1::4], rgba[2::4] = line[0::3], line[1::3], line[2::3]
        rgba[3::4] = b"\xff" * width
        out += b"\x00" + rgba
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return PNG_SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(out), 9)) + chunk(b"IEND", b"")


def render(svg_text, size, out_path):
    """SVG to an optimised 8-bit RGBA PNG (optipng may not reduce the colour type)."""
    with tempfile.NamedTemporaryFile("w", suffix=".svg", encoding="utf-8") as svg:
        svg.write(svg_text)
        svg.flush()
        width, height = size
        subprocess.run(
            ["rsvg-convert", "--format=png", f"--width={width}", f"--height={height}", "-o", str(out_path), svg.name],
            check=True,
        )
    out_path.write_bytes(rgb_to_rgba(out_path.read_bytes()))
    options = ["-quiet", "-o2", "-nb", "-nc", "-np", "-i0", "-strip", "all"]
    subprocess.run(["optipng", *options, str(out_path)], check=True)
    header = next(chunks(out_path.read_bytes()))[1]
    if struct.unpack(">IIBBBBB", header) != (width, height, 8, 6, 0, 0, 0):
        raise RuntimeError(f"{out_path}: not a {width}x{height} 8-bit RGBA PNG")


def write_mark_module():
    shapes = ",\n".join(f"  {{ fill: {json.dumps(colour)}, d: {json.dumps(d)} }}" for colour, d in mark_paths())
    text = (
        "// Generated by scripts/assets/make-pictures.py from scripts/assets/brand.py; do not edit.\n"
        "// The brand mark's shapes on a 40 x 40 canvas, in drawing order (even-odd fill).\n"
        f"export const brandMarkShapes: readonly {{ fill: string; d: string }}[] = [\n{shapes},\n];\n"
    )
    (ROOT / "ui" / "icons" / "brandMark.generated.ts").write_text(text, encoding="utf-8")


SMALL_ICON = 24  # and below: the simplified mark


def icon_png(size, path):
    if size <= SMALL_ICON:
        render(small_mark_svg(size), (size, size), path)
        return
    # Smaller sizes get thicker rings so the mark stays legible.
    ring = 3.6 if size <= 48 else 3.0
    render(mark_svg(size, ring), (size, size), path)


def write_ico(pngs, path):
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries, images = b"", b""
    for size, data in pngs:
        side = 0 if size == 256 else size  # 0 means 256 in an icon directory
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    path.write_bytes(header + entries + images)


def main():
    write_mark_module()

    svg_path = HERE / "welcome.svg"
    svg_path.write_text(welcome_svg(), encoding="utf-8")
    welcome = ROOT / "ui" / "assets" / "welcome.png"
    welcome.parent.mkdir(parents=True, exist_ok=True)
    render(svg_path.read_text(encoding="utf-8"), WELCOME_SIZE, welcome)
    welcome.write_bytes(mark_srgb_144dpi(welcome.read_bytes()))

    icons = ROOT / "host" / "icons"
    icons.mkdir(parents=True, exist_ok=True)
    pngs = []
    with tempfile.TemporaryDirectory() as tmp:
        for size in ICON_SIZES:
            png = Path(tmp) / f"{size}.png"
            icon_png(size, png)
            pngs.append((size, png.read_bytes()))
    write_ico(pngs, icons / "icon.ico")
    (icons / "icon.png").write_bytes(pngs[-1][1])

    for path in (welcome, icons / "icon.ico", icons / "icon.png"):
        print(f"{path.relative_to(ROOT)}: {path.stat().st_size} bytes")


if __name__ == "__main__":
    main()
