#!/usr/bin/python3
"""Regenerates the page's font files in ui/theme/fonts from Debian's Inter and Noto.

Needs the Debian packages fonts-inter-variable, fonts-noto-core, python3-fonttools
and woff2. Run from anywhere: scripts/assets/make-fonts.py

Each weight is taken from the variable Inter as a static TrueType instance,
subset to Latin (Basic, Latin-1, Extended-A), Cyrillic, a few Greek letters,
arrows and general punctuation, renamed "Kelo Tarin", and written without
hinting or glyph names. Kerning is kept for Basic Latin pairs only: the full
kerning table would push the files past their size budget. The Regular face
is also compressed to WOFF2 with Debian's woff2_compress. The output is
byte-for-byte reproducible for the same package versions.

The Tamil face ("Kelo Tamil", Regular and Bold) is Noto Sans Tamil cut down to
the Tamil letters that the Tamil catalogue (ui/i18n/ta.ts) uses, with the glyphs
that the Tamil shaper can reach from them through the features it applies by
default, and written as WOFF2 only. Run this again after the Tamil texts gain
a letter they did not use before (scripts/assets/check-fonts.py tells).
"""

import io
import re
import subprocess
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

ROOT = Path(__file__).resolve().parents[2]
OUT = ROOT / "ui" / "theme" / "fonts"
SOURCE = Path("/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf")
COPYRIGHT = Path("/usr/share/doc/fonts-inter-variable/copyright")
NOTO = Path("/usr/share/fonts/truetype/noto")
NOTO_COPYRIGHT = Path("/usr/share/doc/fonts-noto-core/copyright")
TAMIL_CATALOGUE = ROOT / "ui" / "i18n" / "ta.ts"

FAMILY = "Kelo Tarin"
STYLES = [("Regular", 400), ("SemiBold", 600), ("Bold", 700)]


def span(first, last):
    return list(range(first, last + 1))


# General Punctuation as text uses it: spaces, dashes, quotes, daggers, bullet,
# ellipsis, per mille, primes, angle quotes, fraction slash. The block's rarer
# marks cost about 3 KB per file.
PUNCTUATION = span(0x2000, 0x2027) + [0x202F, 0x2030, 0x2032, 0x2033, 0x2039, 0x203A, 0x203C, 0x2044]
GREEK = [0x0394, 0x03A3, 0x03A9, 0x03B1, 0x03B2, 0x03BC, 0x03C0]  # Δ Σ Ω α β μ π
UNICODES = (
    span(0x0020, 0x007E)  # Basic Latin
    + span(0x00A0, 0x00FF)  # Latin-1 Supplement
    + span(0x0100, 0x017F)  # Latin Extended-A
    + span(0x0400, 0x045F)  # Cyrillic
    + [0x0490, 0x0491]  # Ґ ґ
    + GREEK
    + PUNCTUATION
    + span(0x2190, 0x2199)  # Arrows
)
KERNED = span(0x0020, 0x007E)

TAMIL_FAMILY = "Kelo Tamil"
TAMIL_STYLES = [("Regular", 400), ("Bold", 700)]
TAMIL_BLOCK = re.compile("[\u0B80-\u0BFF]")
# What HarfBuzz's Indic shaper applies to Tamil by default (substitutions, then
# positioning); the font's other features (subs, sups) are never asked for.
TAMIL_FEATURES = [
    "locl", "nukt", "akhn", "rphf", "rkrf", "pref", "blwf", "abvf", "half", "pstf", "vatu", "cjct",
    "init", "pres", "abvs", "blws", "psts", "haln", "calt", "clig", "liga", "rlig",
    "dist", "abvm", "blwm", "kern", "mark", "mkmk",
]  # fmt: skip


def subset_font(font, unicodes, features, retain_gids=False):
    options = subset.Options()
    options.layout_features = features
    options.hinting = False
    options.glyph_names = False
    options.notdef_outline = True
    options.retain_gids = retain_gids
    options.drop_tables += ["DSIG", "STAT"]
    options.name_IDs = [0, 3, 5, 13, 14]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    return font


def to_bytes(font):
    buffer = io.BytesIO()
    font.save(buffer)
    return buffer.getvalue()


def rename(font, style, weight, family=FAMILY, description=None):
    names = font["name"]
    legacy_family = family if style in ("Regular", "Bold") else f"{family} {style}"
    legacy_style = style if style in ("Regular", "Bold") else "Regular"
    postscript = f"{family.replace(' ', '')}-{style}"
    records = {
        1: legacy_family,
        2: legacy_style,
        3: f"{postscript};{names.getDebugName(5)}",
        4: f"{family} {style}",
        6: postscript,
        10: description or "A subset of Inter by The Inter Project Authors, under the SIL Open Font License 1.1.",
        16: family,
        17: style,
    }
    for name_id, text in records.items():
        names.setName(text, name_id, 3, 1, 0x409)
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    bold = style == "Bold"
    os2.fsSelection = (os2.fsSelection & ~0b1100001) | (1 << 5 if bold else 1 << 6)
    font["head"].macStyle = 1 if bold else 0


def build(style, weight):
    source = TTFont(SOURCE)
    created = source["head"].created
    static = instancer.instantiateVariableFont(source, {"wght": weight})
    base = to_bytes(subset_font(static, UNICODES, ["kern", "tnum"]))

    # A second subset that keeps the glyph ids but only Basic Latin kerning.
    kerning = subset_font(TTFont(io.BytesIO(base)), KERNED, ["kern"], retain_gids=True)
    font = TTFont(io.BytesIO(base), recalcTimestamp=False)
    font["GPOS"] = kerning["GPOS"]
    rename(font, style, weight)
    font["head"].created = created
    font["head"].modified = created
    path = OUT / f"KeloTarin-{style}.ttf"
    path.write_bytes(to_bytes(font))
    return path


def tamil_letters():
    """The code points of the Tamil block that the Tamil catalogue uses."""
    return sorted({ord(ch) for ch in TAMIL_BLOCK.findall(TAMIL_CATALOGUE.read_text(encoding="utf-8"))})


def build_tamil(style, weight):
    font = TTFont(NOTO / f"NotoSansTamil-{style}.ttf")
    created = font["head"].created
    subset_font(font, tamil_letters(), TAMIL_FEATURES)
    font = TTFont(io.BytesIO(to_bytes(font)), recalcTimestamp=False)
    # The version string names the hinting that the subset no longer has.
    version = font["name"].getDebugName(5).split(";")[0]
    font["name"].setName(version, 5, 3, 1, 0x409)
    # Noto is a trademark: the modified face gets a name of its own.
    rename(font, style, weight, TAMIL_FAMILY, "A subset of Noto Sans Tamil, under the SIL Open Font License 1.1.")
    font["head"].created = created
    font["head"].modified = created
    font.flavor = "woff2"
    path = OUT / f"KeloTamil-{style}.woff2"
    path.write_bytes(to_bytes(font))
    return path


def ofl_text(copyright_path):
    text = copyright_path.read_text(encoding="utf-8")
    match = re.search(r"^License: OFL-1\.1\n((?: .*\n)+)", text, re.M)
    if match is None:
        sys.exit(f"no OFL-1.1 text in {copyright_path}")
    return "".join("\n" if line == " ." else line[1:] + "\n" for line in match.group(1).splitlines())


def write_tamil_licence():
    header = (
        "The Kelo Tamil font files in this folder (KeloTamil-*.woff2) are a modified\n"
        "version of Noto Sans Tamil from Debian's fonts-noto-core: subset to the Tamil\n"
        "letters of the page's Tamil texts, renamed and stripped of hinting by\n"
        "scripts/assets/make-fonts.py. Noto Sans Tamil has no Reserved Font Name;\n"
        "Noto is a trademark of Google Inc.\n\n"
        "Copyright 2017 Google Inc. All Rights Reserved.\n"
        "(https://github.com/notofonts/tamil)\n\n"
        "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n"
        "This license is copied below, and is also available with a FAQ at:\n"
        "https://openfontlicense.org\n\n"
        "-----------------------------------------------------------\n"
        "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n"
        "-----------------------------------------------------------\n\n"
    )
    (OUT / "OFL-KeloTamil.txt").write_text(header + ofl_text(NOTO_COPYRIGHT), encoding="utf-8")


def write_licence():
    body = ofl_text(COPYRIGHT)
    header = (
        "The Kelo Tarin font files in this folder (KeloTarin-*.ttf, KeloTarin-Regular.woff2)\n"
        "are a modified version of the Inter typeface: static instances of Debian's\n"
        "fonts-inter-variable, subset, renamed and stripped of hinting by\n"
        "scripts/assets/make-fonts.py. Inter has no Reserved Font Name.\n\n"
        "Copyright (c) 2016-2022 The Inter Project Authors (https://github.com/rsms/inter)\n\n"
        "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n"
        "This license is copied below, and is also available with a FAQ at:\n"
        "https://openfontlicense.org\n\n"
        "-----------------------------------------------------------\n"
        "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n"
        "-----------------------------------------------------------\n\n"
    )
    (OUT / "OFL.txt").write_text(header + body, encoding="utf-8")


def main():
    for path in (SOURCE, COPYRIGHT, NOTO / "NotoSansTamil-Regular.ttf", NOTO_COPYRIGHT):
        if not path.exists():
            sys.exit(f"missing {path}: apt-get install fonts-inter-variable fonts-noto-core python3-fonttools woff2")
    OUT.mkdir(parents=True, exist_ok=True)
    for style, weight in STYLES:
        path = build(style, weight)
        if style == "Regular":
            subprocess.run(["woff2_compress", str(path)], check=True, stdout=subprocess.DEVNULL)
    for style, weight in TAMIL_STYLES:
        build_tamil(style, weight)
    write_licence()
    write_tamil_licence()
    total = 0
    for path in sorted(OUT.glob("Kelo*")):
        size = path.stat().st_size
        total += size
        print(f"{path.relative_to(ROOT)}: {size} bytes")
    print(f"all font files: {total} bytes")


if __name__ == "__main__":
    main()
