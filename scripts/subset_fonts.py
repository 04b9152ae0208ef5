#!/usr/bin/env python3
"""Subsets the page's two open fonts (OFL, installed from npm) into the files the page asks for:

  setup-serif.ttf  Newsreader at its 16 pt optical size, regular weight: the titles
  uxa-sans.woff2   Inter, variable from weight 100 to 900: all other text

Only the characters the page can show are kept, which makes both files small. Each keeps its source's date
(head.modified), so a build today and a build next year give the same bytes.
Run: python3 scripts/subset_fonts.py NODE_MODULES OUT_DIR
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

SERIF_SOURCE = "@fontsource-variable/newsreader/files/newsreader-latin-opsz-normal.woff2"
SANS_SOURCE = "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2"

# Basic Latin and Latin-1 (names typed into the account page), the typographer's punctuation,
# the non-breaking hyphen of Wi-Fi, the middle dot of notes, the ellipsis of "Looking…".
TEXT_RANGES = [
    (0x20, 0x7E), (0xA0, 0xFF), (0x152, 0x153), (0x2010, 0x2027), (0x2030, 0x2030),
    (0x2039, 0x203A), (0x20AC, 0x20AC), (0x2122, 0x2122), (0x2190, 0x2193), (0x2212, 0x2212),
]


def unicodes():
    return [c for lo, hi in TEXT_RANGES for c in range(lo, hi + 1)]


def add_nonbreaking_hyphen(font):
    """The page writes Wi-Fi with U+2011; draw it with the font's own hyphen."""
    for table in font["cmap"].tables:
        if table.isUnicode() and 0x2011 not in table.cmap and 0x2D in table.cmap:
            table.cmap[0x2011] = table.cmap[0x2D]


def subset_font(font, flavor, features):
    add_nonbreaking_hyphen(font)
    options = subset.Options()
    options.flavor = flavor
    options.layout_features = features
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]  # keep the copyright and licence records
    options.notdef_outline = True
    options.hinting = False
    options.desubroutinize = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes())
    subsetter.subset(font)
    return font


def make_serif(node_modules, out_dir):
    font = TTFont(os.path.join(node_modules, SERIF_SOURCE), recalcTimestamp=False)
    font.flavor = None
    font = instancer.instantiateVariableFont(font, {"opsz": 16, "wght": 400})
    subset_font(font, None, ["kern", "liga", "onum", "pnum", "lnum"])
    path = os.path.join(out_dir, "setup-serif.ttf")
    font.save(path)
    return path


def make_sans(node_modules, out_dir):
    font = TTFont(os.path.join(node_modules, SANS_SOURCE), recalcTimestamp=False)
    subset_font(font, "woff2", ["kern", "liga", "calt", "tnum", "case", "ss01"])
    path = os.path.join(out_dir, "uxa-sans.woff2")
    font.save(path)
    return path


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: subset_fonts.py NODE_MODULES OUT_DIR")
    node_modules, out_dir = sys.argv[1], sys.argv[2]
    for source in (SERIF_SOURCE, SANS_SOURCE):
        if not os.path.exists(os.path.join(node_modules, source)):
            sys.exit("subset_fonts: %s is missing; run scripts/install-deps.sh" % source)
    os.makedirs(out_dir, exist_ok=True)
    for path in (make_serif(node_modules, out_dir), make_sans(node_modules, out_dir)):
        print("%s: %d bytes" % (os.path.basename(path), os.path.getsize(path)))


if __name__ == "__main__":
    main()
