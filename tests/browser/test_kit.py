"""The site kit's pictures: drawn exactly from their text sources, readable by
any GIF and icon reader, named as the converter refers to them, and the
copies kept in the repository (which the README shows) up to date.

The GIF reader here is written from the format's description, independently
of the generator's writer, so that a fault in the writer cannot hide behind
the same fault in a reader.
"""

import os
import random
import re
import struct
import sys
import unittest

SOURCE_DIR = os.environ.get("ZEM_SOURCE_DIR", "")
SITE = os.path.join(SOURCE_DIR, "site")
sys.path.insert(0, SITE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import make_kit  # noqa: E402
from site_kit import EMOTICONS  # noqa: E402
from zemtest import SiteTest  # noqa: E402


def read_lzw(data, min_code_size):
    """GIF's LZW decompression: codes least significant bit first, one wider
    each time the table reaches the next power of two, reset by a clear code."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    table = [bytes([value]) for value in range(clear)] + [b"", b""]
    output = bytearray()
    previous = None
    position = 0
    while position + width <= 8 * len(data):
        code = 0
        for bit in range(width):
            byte = data[(position + bit) // 8]
            code |= ((byte >> ((position + bit) % 8)) & 1) << bit
        position += width
        if code == clear:
            table = table[:end + 1]
            width = min_code_size + 1
            previous = None
            continue
        if code == end:
            return bytes(output)
        if previous is None:
            entry = table[code]
        else:
            if code < len(table):
                entry = table[code]
                added = table[previous] + entry[:1]
            elif code == len(table):
                entry = added = table[previous] + table[previous][:1]
            else:
                raise ValueError(f"code {code} is not in the table of {len(table)}")
            if len(table) < 4096:
                table.append(added)
                if len(table) == 1 << width and width < 12:
                    width += 1
        output += entry
        previous = code
    raise ValueError("no end code")


def read_gif(data):
    """(width, height, rows of (r, g, b) or None for transparent)."""
    if data[:6] != b"GIF89a" or data[-1:] != b";":
        raise ValueError("not a GIF89a file")
    width, height, flags = struct.unpack("<HHB", data[6:11])
    if not flags & 0x80:
        raise ValueError("no global colour table")
    entries = 2 << (flags & 7)
    palette = [tuple(data[13 + 3 * i:16 + 3 * i]) for i in range(entries)]
    position = 13 + 3 * entries
    transparent = None
    while data[position] == 0x21:
        label, size = data[position + 1], data[position + 2]
        if label == 0xF9 and data[position + 3] & 1:
            transparent = data[position + 6]
        position += 3 + size + 1
    if data[position] != 0x2C:
        raise ValueError("no image descriptor")
    image_width, image_height, image_flags = struct.unpack("<4xHHB", data[position + 1:position + 10])
    if (image_width, image_height, image_flags) != (width, height, 0):
        raise ValueError("the image is not the whole, uninterlaced screen")
    min_code_size = data[position + 10]
    position += 11
    compressed = bytearray()
    while data[position]:
        compressed += data[position + 1:position + 1 + data[position]]
        position += 1 + data[position]
    indices = read_lzw(bytes(compressed), min_code_size)
    if len(indices) != width * height:
        raise ValueError(f"{len(indices)} pixels, not {width * height}")
    colours = [None if index == transparent else palette[index] for index in indices]
    return width, height, [colours[y * width:(y + 1) * width] for y in range(height)]


def read_ico(data):
    """[(width, height, rows of (r, g, b) or None)] for each 32-bit image."""
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if (reserved, kind) != (0, 1):
        raise ValueError("not an icon file")
    images = []
    for index in range(count):
        width, height, _, _, planes, bits, size, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * index:22 + 16 * index])
        header = struct.unpack("<IiiHHI", data[offset:offset + 20])
        if header != (40, width, 2 * height, 1, 32, 0) or (planes, bits) != (1, 32):
            raise ValueError("not a 32-bit bitmap")
        pixels = data[offset + 40:offset + size]
        rows = []
        for y in reversed(range(height)):
            row = pixels[4 * width * y:4 * width * (y + 1)]
            rows.append([None if row[4 * x + 3] == 0 else (row[4 * x + 2], row[4 * x + 1], row[4 * x])
                         for x in range(width)])
        images.append((width, height, rows))
    return images


def colours_of(picture):
    return [[picture.palette[pixel] for pixel in row] for row in picture.rows]


class KitPictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pixels = os.path.join(SITE, "pixels")
        cls.palette = make_kit.load_palette(os.path.join(cls.pixels, "palette.txt"))
        cls.kit = make_kit.kit(cls.pixels)
        cls.logo = make_kit.load_picture(os.path.join(cls.pixels, "logo.txt"), cls.palette)

    def test_every_emoticon_is_drawn(self):
        drawn = {name[len("emoticons/"):-len(".gif")] for name in self.kit
                 if name.startswith("emoticons/")}
        self.assertEqual(drawn, EMOTICONS)

    def test_gifs_show_their_sources_pixel_for_pixel(self):
        for name in EMOTICONS:
            with self.subTest(name):
                source = make_kit.load_picture(
                    os.path.join(self.pixels, "emoticons", name + ".txt"), self.palette)
                width, height, rows = read_gif(self.kit[f"emoticons/{name}.gif"])
                self.assertEqual((width, height), (source.width, source.height))
                self.assertEqual(rows, colours_of(source))
                self.assertIsNone(rows[0][0], "the corners are transparent")
        logo = self.logo.scaled(make_kit.LOGO_PICTURE_SCALE)
        self.assertEqual(read_gif(self.kit["images/zem.gif"])[2], colours_of(logo))

    def test_writer_survives_a_full_code_table(self):
        # Noise in sixteen colours fills the 4096 codes several times over.
        characters = "kyoawmrpbgctl.KZ"
        palette = {c: (i, 255 - i, 17 * i) for i, c in enumerate(characters)}
        palette["."] = None
        noise = random.Random(7)
        rows = ["".join(noise.choice(characters) for _ in range(150)) for _ in range(120)]
        picture = make_kit.Picture(rows, palette)
        self.assertEqual(read_gif(make_kit.gif_bytes(picture))[2], colours_of(picture))

    def test_favicon_holds_the_logo_at_16_and_32_pixels(self):
        images = read_ico(self.kit["images/favicon.ico"])
        self.assertEqual([(w, h) for w, h, _ in images], [(16, 16), (32, 32)])
        for scale, (_, _, rows) in zip(make_kit.LOGO_ICON_SCALES, images):
            self.assertEqual(rows, colours_of(self.logo.scaled(scale)))

    def test_repository_copies_are_up_to_date(self):
        for name, contents in self.kit.items():
            with self.subTest(name):
                with open(os.path.join(SITE, name), "rb") as handle:
                    self.assertEqual(handle.read(), contents,
                                     "run: python3 site/make_kit.py site/pixels site")

    def test_a_source_with_a_colour_the_palette_lacks_is_refused(self):
        with self.assertRaisesRegex(make_kit.SourceError, "row 2 uses 'Q'"):
            make_kit.Picture(["..", ".Q"], self.palette)


class ConverterRefersToTheKit(SiteTest):
    def test_every_emoticon_group_names_a_picture_of_the_kit(self):
        groups = b":) ;) :D ;D >:( :( :o 8) ??? ::) :P :-[ :-X :-\\ :-* :'("
        status, _, page = self.site.convert(groups + b"\r\n", emoticons=b"y")
        self.assertEqual(status, 0)
        named = set(re.findall(rb'src="emoticons/(\w+)\.gif"', page))
        self.assertEqual({name.decode() for name in named}, EMOTICONS)


if __name__ == "__main__":
    unittest.main()
