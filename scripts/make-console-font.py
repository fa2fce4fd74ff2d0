#!/usr/bin/env python3
"""Builds assets/fonts/console8x16.bin: 256 glyphs of 8x16 pixels, 16 bytes
each (top row first, most significant bit leftmost), in code page 437 order.

The glyphs come from a Linux console font (PSF1 or PSF2 with a unicode table,
by default FullGreek-VGA16 of Debian's console-setup-linux, whose double box
lines are real). Each code page 437 code point is mapped to its unicode
character and looked up in the font's unicode table, so the result does not
depend on the order of the glyphs in the PSF file.

    scripts/make-console-font.py [FONT.psf[.gz]] [OUT.bin]
"""
import gzip
import struct
import sys

DEFAULT_FONT = "/usr/share/consolefonts/FullGreek-VGA16.psf.gz"
DEFAULT_OUT = "assets/fonts/console8x16.bin"

# Code page 437 as displayed: 0x00-0x1F and 0x7F are graphic characters on
# screen (Python's cp437 codec maps them to control codes instead).
CP437_LOW = ("\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
             "►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
CP437_DEL = "⌂"

# Look-alikes for characters a font may lack: the first one it has is used.
FALLBACKS = {"►": "▶▸", "◄": "◀◂"}

# Accented letters a font may lack, made of its own glyphs: the base letter
# (its top island, a dot or an accent, taken off where the flag says so)
# under an accent, which is either a sign of its own or what an accented
# letter adds to its base.
GRAVE, RING = ("è", "e"), ("°", None)
COMPOSED = {
    "à": ("a", False, GRAVE), "è": ("e", False, GRAVE), "ì": ("i", True, GRAVE),
    "ò": ("o", False, GRAVE), "ù": ("u", False, GRAVE),
    "å": ("a", False, RING), "Å": ("Ä", True, RING),
}


def ink_rows(glyph):
    return [r for r in range(16) if glyph[r]]


def without_top_island(glyph):
    """The glyph without its topmost run of rows (the dot of i, the dots of Ä)."""
    rows = bytearray(glyph)
    r = ink_rows(rows)[0]
    while r < 16 and rows[r]:
        rows[r] = 0
        r += 1
    return bytes(rows)


def composed(ch, glyph_of):
    """The glyph of `ch` from COMPOSED, or None where its parts are missing."""
    base_ch, strip, (sign, sign_base) = COMPOSED[ch]
    base, mark = glyph_of(base_ch), glyph_of(sign)
    if base is None or mark is None:
        return None
    if sign_base is not None:
        plain = glyph_of(sign_base)
        if plain is None:
            return None
        mark = bytes(m & ~p & 0xFF for m, p in zip(mark, plain))
    if strip:
        base = without_top_island(base)
    accent = [mark[r] for r in ink_rows(mark)]
    top = ink_rows(base)[0]
    # A blank row between accent and letter where there is room; where there
    # is not (a capital), a row that repeats the one before it goes.
    while len(accent) > top - 1 and any(a == b for a, b in zip(accent, accent[1:])):
        repeat = next(i for i in range(1, len(accent)) if accent[i] == accent[i - 1])
        del accent[repeat]
    gap = 1 if len(accent) <= top - 1 else 0
    out = bytearray(base)
    for i, row in enumerate(accent):
        r = top - gap - len(accent) + i
        if r >= 0:
            out[r] |= row
    return bytes(out)


def cp437_char(code):
    if code < 0x20:
        return CP437_LOW[code]
    if code == 0x7F:
        return CP437_DEL
    return bytes([code]).decode("cp437")


def read_psf(path):
    raw = open(path, "rb").read()
    if raw[:2] == b"\x1f\x8b":
        raw = gzip.decompress(raw)
    if raw[:2] == b"\x36\x04":  # PSF1
        mode, charsize = raw[2], raw[3]
        count = 512 if mode & 0x01 else 256
        has_table = bool(mode & 0x06)
        width, height, offset = 8, charsize, 4
        glyphs = [raw[offset + i * charsize: offset + (i + 1) * charsize] for i in range(count)]
        table = {}
        if has_table:
            pos = offset + count * charsize
            for index in range(count):
                while True:
                    (u,) = struct.unpack_from("<H", raw, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u == 0xFFFE:  # sequences follow; skip to the end marker
                        continue
                    table.setdefault(chr(u), index)
        return width, height, glyphs, table
    if raw[:4] == b"\x72\xb5\x4a\x86":  # PSF2
        _, _, headersize, flags, count, charsize, height, width = struct.unpack_from("<8I", raw, 0)
        glyphs = [raw[headersize + i * charsize: headersize + (i + 1) * charsize]
                  for i in range(count)]
        table = {}
        if flags & 1:
            pos = headersize + count * charsize
            for index in range(count):
                end = raw.index(b"\xff", pos)
                entry = raw[pos:end]
                pos = end + 1
                single = entry.split(b"\xfe")[0].decode("utf-8")
                for ch in single:
                    table.setdefault(ch, index)
        return width, height, glyphs, table
    raise SystemExit(f"{path}: not a PSF font")


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_FONT
    out = sys.argv[2] if len(sys.argv) > 2 else DEFAULT_OUT
    width, height, glyphs, table = read_psf(src)
    if (width, height) != (8, 16):
        raise SystemExit(f"{src}: glyphs are {width}x{height}, need 8x16")
    if not table:
        raise SystemExit(f"{src}: no unicode table")
    data = bytearray()
    missing = []
    substituted = []
    for code in range(256):
        ch = cp437_char(code)
        index = table.get(ch)
        for alt in FALLBACKS.get(ch, ""):
            if index is not None:
                break
            index = table.get(alt)
            if index is not None:
                substituted.append(f"0x{code:02X} U+{ord(ch):04X} as U+{ord(alt):04X}")
        if index is None and code == 0:
            index = table.get(" ")  # code 0 shows as a blank cell
        if index is None and ch in COMPOSED:
            glyph = composed(ch, lambda c: glyphs[table[c]] if c in table else None)
            if glyph is not None:
                substituted.append(f"0x{code:02X} U+{ord(ch):04X} composed")
                data += glyph
                continue
        if index is None:
            missing.append(f"0x{code:02X} U+{ord(ch):04X}")
            data += bytes(16)  # blank cell
        else:
            data += glyphs[index]
    if substituted:
        print("look-alikes used: " + ", ".join(substituted), file=sys.stderr)
    if missing:
        print("glyphs missing (left blank): " + ", ".join(missing), file=sys.stderr)
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {out}: 256 glyphs from {src}")


if __name__ == "__main__":
    main()
