#!/usr/bin/env python3
"""Draws the pictures of zem's site kit from their text sources.

Every picture is kept as text under pixels/: one character a pixel, one line
a row, all rows of one width. pixels/palette.txt gives each character its
colour ("none" for a transparent pixel); a line that starts with "#" is a
comment. From these sources this script writes

    emoticons/NAME.gif   one GIF89a file for every pixels/emoticons/NAME.txt
    images/favicon.ico   pixels/logo.txt as a Windows icon, 16 and 32 pixels
    images/zem.gif       pixels/logo.txt at four times its size

Usage: make_kit.py PIXELS_DIR OUTPUT_DIR

Standard library only, so that any machine that builds zem can draw its kit.
"""

import os
import struct
import sys

# The two parts of a GIF code table: entries are numbered from 0 to 4095, and
# a code is never wider than 12 bits.
GIF_MAX_CODES = 4096
GIF_MAX_CODE_BITS = 12

LOGO_ICON_SCALES = (1, 2)
LOGO_PICTURE_SCALE = 4


class SourceError(Exception):
    """A picture source that cannot be drawn; the message names the file."""


def load_palette(path):
    """Character -> (r, g, b), or None for the transparent character."""
    palette = {}
    with open(path, encoding="ascii") as handle:
        for number, line in enumerate(handle, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) != 2 or len(fields[0]) != 1:
                raise SourceError(f"{path}:{number}: expected a character and a colour")
            character, colour = fields
            if colour == "none":
                palette[character] = None
            elif len(colour) == 7 and colour.startswith("#"):
                palette[character] = tuple(bytes.fromhex(colour[1:]))
            else:
                raise SourceError(f"{path}:{number}: colour {colour!r} is neither #rrggbb nor none")
    return palette


class Picture:
    """Rows of palette characters, all of one width."""

    def __init__(self, rows, palette, name="picture"):
        if not rows or not rows[0]:
            raise SourceError(f"{name}: no pixels")
        for number, row in enumerate(rows, 1):
            if len(row) != len(rows[0]):
                raise SourceError(f"{name}: row {number} is {len(row)} wide, not {len(rows[0])}")
            unknown = set(row) - set(palette)
            if unknown:
                raise SourceError(f"{name}: row {number} uses {''.join(sorted(unknown))!r}, "
                                  "which the palette lacks")
        self.rows = rows
        self.palette = palette
        self.width = len(rows[0])
        self.height = len(rows)

    def scaled(self, factor):
        rows = ["".join(pixel * factor for pixel in row) for row in self.rows for _ in range(factor)]
        return Picture(rows, self.palette)

    def colour(self, x, y):
        return self.palette[self.rows[y][x]]


def load_picture(path, palette):
    with open(path, encoding="ascii") as handle:
        rows = [line.strip() for line in handle if line.strip() and not line.startswith("#")]
    return Picture(rows, palette, path)


class BitWriter:
    """Packs codes of any width, least significant bit first, as GIF wants."""

    def __init__(self):
        self.data = bytearray()
        self.bits = 0
        self.count = 0

    def write(self, code, width):
        self.bits |= code << self.count
        self.count += width
        while self.count >= 8:
            self.data.append(self.bits & 0xFF)
            self.bits >>= 8
            self.count -= 8

    def finish(self):
        if self.count:
            self.data.append(self.bits & 0xFF)
        return bytes(self.data)


def lzw_compress(indices, min_code_size):
    """The GIF variant of LZW: a clear code first, codes that widen as the
    table grows, a clear code and a fresh table when all 4096 are taken."""
    clear = 1 << min_code_size
    end = clear + 1
    writer = BitWriter()
    width = min_code_size + 1
    writer.write(clear, width)
    table = {}
    next_code = end + 1
    prefix = indices[0]
    for index in indices[1:]:
        key = (prefix, index)
        if key in table:
            prefix = table[key]
            continue
        writer.write(prefix, width)
        if next_code < GIF_MAX_CODES:
            table[key] = next_code
            next_code += 1
            # The reader adds its entry for this code only when it reads the
            # next one, so it widens one code later than the table's size
            # alone would suggest: once code 2**width itself has been made.
            if next_code > (1 << width) and width < GIF_MAX_CODE_BITS:
                width += 1
        else:
            writer.write(clear, width)
            table.clear()
            next_code = end + 1
            width = min_code_size + 1
        prefix = index
    writer.write(prefix, width)
    writer.write(end, width)
    return writer.finish()


def colour_table(picture):
    """The picture's colours in palette order, the transparent one first."""
    used = {pixel for row in picture.rows for pixel in row}
    characters = [character for character in picture.palette if character in used]
    characters.sort(key=lambda character: picture.palette[character] is not None)
    return characters


def gif_bytes(picture):
    characters = colour_table(picture)
    transparent = picture.palette[characters[0]] is None
    table_bits = max(1, (len(characters) - 1).bit_length())
    index_of = {character: index for index, character in enumerate(characters)}
    colours = bytearray()
    for character in characters:
        colours += bytes(picture.palette[character] or (255, 255, 255))
    colours += bytes(3 * ((1 << table_bits) - len(characters)))

    data = bytearray(b"GIF89a")
    # Logical screen: a global colour table of 2**table_bits entries, 8 bits
    # per primary.
    data += struct.pack("<HHBBB", picture.width, picture.height, 0xF0 | (table_bits - 1), 0, 0)
    data += colours
    if transparent:
        # Graphic control extension: no delay, colour 0 is transparent.
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x01, 0, 0, 0)
    data += struct.pack("<BHHHHB", 0x2C, 0, 0, picture.width, picture.height, 0)
    min_code_size = max(2, table_bits)
    indices = [index_of[pixel] for row in picture.rows for pixel in row]
    compressed = lzw_compress(indices, min_code_size)
    data.append(min_code_size)
    for start in range(0, len(compressed), 255):
        block = compressed[start:start + 255]
        data.append(len(block))
        data += block
    data += b"\x00;"
    return bytes(data)


def ico_bytes(pictures):
    """A Windows icon with one 32-bit bitmap for each picture."""
    images = []
    for picture in pictures:
        if picture.width > 256 or picture.height > 256:
            raise SourceError("an icon image is at most 256 pixels wide and high")
        colour_rows = []
        mask_rows = []
        mask_stride = (picture.width + 31) // 32 * 4
        for y in reversed(range(picture.height)):
            colour_row = bytearray()
            mask_row = bytearray(mask_stride)
            for x in range(picture.width):
                colour = picture.colour(x, y)
                if colour is None:
                    colour_row += b"\x00\x00\x00\x00"
                    mask_row[x // 8] |= 0x80 >> (x % 8)
                else:
                    red, green, blue = colour
                    colour_row += bytes((blue, green, red, 255))
            colour_rows.append(bytes(colour_row))
            mask_rows.append(bytes(mask_row))
        pixels = b"".join(colour_rows) + b"".join(mask_rows)
        # The bitmap's height counts the colour rows and the mask rows.
        header = struct.pack("<IiiHHIIiiII", 40, picture.width, 2 * picture.height, 1, 32, 0,
                             len(pixels), 0, 0, 0, 0)
        images.append((picture, header + pixels))

    data = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for picture, image in images:
        data += struct.pack("<BBBBHHII", picture.width % 256, picture.height % 256, 0, 0, 1, 32,
                            len(image), offset)
        offset += len(image)
    for _, image in images:
        data += image
    return bytes(data)


def kit(pixels_dir):
    """Relative file name -> file contents, for every file of the kit."""
    palette = load_palette(os.path.join(pixels_dir, "palette.txt"))
    files = {}
    emoticons_dir = os.path.join(pixels_dir, "emoticons")
    for source in sorted(os.listdir(emoticons_dir)):
        if source.endswith(".txt"):
            picture = load_picture(os.path.join(emoticons_dir, source), palette)
            files["emoticons/" + source[:-4] + ".gif"] = gif_bytes(picture)
    logo = load_picture(os.path.join(pixels_dir, "logo.txt"), palette)
    files["images/favicon.ico"] = ico_bytes([logo.scaled(scale) for scale in LOGO_ICON_SCALES])
    files["images/zem.gif"] = gif_bytes(logo.scaled(LOGO_PICTURE_SCALE))
    return files


def main(arguments):
    if len(arguments) != 2:
        sys.stderr.write(__doc__)
        return 2
    pixels_dir, output_dir = arguments
    try:
        files = kit(pixels_dir)
    except (OSError, SourceError) as error:
        sys.stderr.write(f"make_kit.py: {error}\n")
        return 1
    for name, contents in files.items():
        path = os.path.join(output_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(contents)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
