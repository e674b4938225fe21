#!/usr/bin/python3
"""Cuts the panel's caption face out of a CJK font: only the characters of a text list and
printable ASCII, renamed so it can never be mistaken for the system font it came from.

    make_caption_face.py SOURCE FONT_NUMBER TEXT_LIST OUTPUT FAMILY

SOURCE is an OpenType font or collection whose licence allows modified versions (the SIL Open
Font License of Noto Sans CJK does, under a name of our own); FONT_NUMBER picks the face inside a
collection. Runs with Debian's python3-fonttools, the library behind pyftsubset.
"""

import sys

from fontTools import subset

# Vertical metrics in thousandths of the em, those of the face the panel's captions were laid
# out with before (WenQuanYi Zen Hei), so baselines and line heights stay where they were.
ASCENT = 963
DESCENT = 297
LINE_GAP = 90
TYPO_ASCENT = 800
TYPO_DESCENT = 200


def characters(text_list_path):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    with open(text_list_path, encoding="utf-8") as text_list:
        for line in text_list:
            if line.startswith("#"):
                continue
            # Only ASCII blanks are layout here: the ideographic space (U+3000) is a glyph
            # the monitor draws.
            chars.update(c for c in line if c not in " \t\r\n")
    return chars


def rename(font, family):
    copyright_notice = font["name"].getDebugName(0)
    licence = font["name"].getDebugName(13)
    licence_url = font["name"].getDebugName(14)
    postscript = family.replace(" ", "") + "-Regular"
    names = {
        0: copyright_notice,
        1: family,
        2: "Regular",
        3: postscript,
        4: family,
        5: font["name"].getDebugName(5),
        6: postscript,
        13: licence,
        14: licence_url,
    }
    table = font["name"]
    table.names = []
    for name_id, value in names.items():
        if value:
            table.setName(value, name_id, 3, 1, 0x409)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        top.FullName = family
        top.FamilyName = family


def set_vertical_metrics(font):
    scale = font["head"].unitsPerEm / 1000
    hhea = font["hhea"]
    hhea.ascent = round(ASCENT * scale)
    hhea.descent = -round(DESCENT * scale)
    hhea.lineGap = round(LINE_GAP * scale)
    os2 = font["OS/2"]
    os2.sTypoAscender = round(TYPO_ASCENT * scale)
    os2.sTypoDescender = -round(TYPO_DESCENT * scale)
    os2.sTypoLineGap = round(LINE_GAP * scale)
    os2.usWinAscent = round(ASCENT * scale)
    os2.usWinDescent = round(DESCENT * scale)


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    source, font_number, text_list, output, family = argv[1:]

    options = subset.Options()
    options.font_number = int(font_number)
    # Vertical writing is never used; everything else a text layout may ask for is kept.
    options.drop_tables += ["vhea", "vmtx", "VORG"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text="".join(sorted(characters(text_list))))
    subsetter.subset(font)

    rename(font, family)
    set_vertical_metrics(font)
    subset.save_font(font, output, options)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
