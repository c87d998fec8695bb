#!/usr/bin/env python3
"""Draws the program's pictures: browse.bmp (bitmap 141) and tamberlux.ico (icon 128).

Run from this folder; the outputs are committed beside this script.
"""
import struct

# The 16 colours of the standard palette: index 7 is the light grey
# (192,192,192) that the button road turns transparent or maps to the face colour.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
INK = {".": 7, "k": 0, "o": 3, "y": 11, "w": 15, "d": 8, "r": 9}

# An open folder: the back (olive) behind the slanted front flap (yellow).
FOLDER = [
    "................",
    ".kkkkk..........",
    "kwoooook........",
    "koooooookkkkkk..",
    "kooooooooooook..",
    "kooooooooooook..",
    "kooookkkkkkkkkkk",
    "kook" + "wwwwwwwwwww" + "k",
    "kok" + "yyyyyyyyyyy" + "k.",
    "kok" + "yyyyyyyyyyy" + "k.",
    "kk" + "yyyyyyyyyyy" + "k..",
    "kk" + "yyyyyyyyyyy" + "k..",
    "kkkkkkkkkkkkk...",
    "................",
]


def pixels(rows):
    assert all(len(r) == len(rows[0]) for r in rows)
    return [[INK[c] for c in r] for r in rows]


def pack_rows(image, bits):
    """Bottom-up rows of palette indices, each padded to a multiple of 4 bytes."""
    out = b""
    for row in reversed(image):
        value, count, line = 0, 0, b""
        for index in row:
            value = (value << bits) | index
            count += bits
            if count == 8:
                line += bytes([value])
                value, count = 0, 0
        if count:
            line += bytes([value << (8 - count)])
        out += line + b"\0" * (-len(line) % 4)
    return out


def info_header(width, height, bits, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, colours, 0)


def palette_bytes(colours):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)


def bmp(image):
    height, width = len(image), len(image[0])
    body = info_header(width, height, 4, 16) + palette_bytes(PALETTE) + pack_rows(image, 4)
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, 14 + 40 + 64) + body


def icon_image(image, mask, bits):
    """One icon image: header with doubled height, palette, colour bits, AND mask."""
    height, width = len(image), len(image[0])
    colours = PALETTE if bits == 4 else [(0, 0, 0), (255, 255, 255)]
    return (info_header(width, height * 2, bits, len(colours)) + palette_bytes(colours)
            + pack_rows(image, bits) + pack_rows(mask, 1))


def ico(images):
    """images: (width, height, colour count, bit count, data) per image."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, count, bits, data in images:
        out += struct.pack("<BBBBHHII", width, height, count, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(d[4] for d in images)


def on_canvas(image, size, scale):
    """image scaled by scale, centred on a size x size canvas; background is transparent."""
    canvas = [[None] * size for _ in range(size)]
    top = (size - len(image) * scale) // 2
    left = (size - len(image[0]) * scale) // 2
    for y, row in enumerate(image):
        for x, index in enumerate(row):
            for dy in range(scale):
                for dx in range(scale):
                    canvas[top + y * scale + dy][left + x * scale + dx] = index
    return canvas


def colour_and_mask(canvas, background=7):
    colour = [[0 if i is None or i == background else i for i in row] for row in canvas]
    mask = [[1 if i is None or i == background else 0 for i in row] for row in canvas]
    return colour, mask


def monochrome(colour, mask):
    """Black outline, white fill; transparent where the mask is set."""
    return [[0 if m else (0 if c == 0 else 1) for c, m in zip(cr, mr)] for cr, mr in zip(colour, mask)]


def main():
    folder = pixels(FOLDER)
    with open("browse.bmp", "wb") as f:
        f.write(bmp(folder))
    big, big_mask = colour_and_mask(on_canvas(folder, 32, 2))
    small, small_mask = colour_and_mask(on_canvas(folder, 16, 1))
    with open("tamberlux.ico", "wb") as f:
        f.write(ico([
            (32, 32, 16, 4, icon_image(big, big_mask, 4)),
            (16, 16, 16, 4, icon_image(small, small_mask, 4)),
            (32, 32, 2, 1, icon_image(monochrome(big, big_mask), big_mask, 1)),
        ]))


if __name__ == "__main__":
    main()
