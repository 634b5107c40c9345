"""Reads the conversion cases of tests/cases (the format is described in
tests/cases/README.md)."""

import os
import re

CASES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cases")

ESCAPES = {"\\": b"\\", "r": b"\r", "n": b"\n", "t": b"\t", "0": b"\0"}
TEXT_SETTINGS = ("title", "author", "copyright")


class CaseFileError(Exception):
    pass


class Case:
    def __init__(self, file, line, name):
        self.file, self.line, self.name = file, line, name
        self.title = self.author = self.copyright = b""
        self.emoticons = False
        self.page = False
        self.safe = False
        self.article = self.expected = b""

    def __repr__(self):
        return "%s:%d %r" % (self.file, self.line, self.name)


def decode(text, fail, in_block=True):
    """The bytes a line spells, and whether it ended in a lone backslash."""
    out = bytearray()
    at = 0
    while at < len(text):
        char = text[at]
        if char != "\\":
            out += char.encode("ascii")
            at += 1
            continue
        if at + 1 == len(text):
            if not in_block:
                fail("a backslash at the end of a setting")
            return bytes(out), True
        escape = text[at + 1]
        if escape in ESCAPES:
            out += ESCAPES[escape]
            at += 2
        elif escape == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", text[at + 2:at + 4]):
            out.append(int(text[at + 2:at + 4], 16))
            at += 4
        elif escape == "x":
            fail("\\x needs two hexadecimal digits")
        else:
            fail("unknown escape \\" + escape)
    return bytes(out), False


def parse(data, file_name):
    """The cases of one file's bytes, in order."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    cases = []
    index = 0

    def fail(number, what):
        raise CaseFileError("%s:%d: %s" % (file_name, number, what))

    def line_at(position):
        raw = lines[position]
        number = position + 1
        if any(byte < 0x20 or byte > 0x7E for byte in raw):
            fail(number, "a byte that must be written as an escape (a CR line end in the file?)")
        if raw.endswith(b" "):
            fail(number, "a line that ends in a blank: write it as \\x20")
        return raw.decode("ascii"), number

    def block(start, end):
        nonlocal index
        out = b""
        while True:
            if index == len(lines):
                fail(start, "the section has no end")
            text, number = line_at(index)
            index += 1
            if text == end:
                return out
            if text.startswith(("===", "---")) or text == "...":
                fail(number, 'expected "%s" first' % end)
            piece, joined = decode(text, lambda what: fail(number, what))
            out += piece if joined else piece + b"\r\n"

    while index < len(lines):
        text, number = line_at(index)
        index += 1
        if text.startswith("---") or text == "...":
            fail(number, "a section marker outside a case")
        if not text.startswith("==="):
            continue
        name = text[3:].lstrip(" ")
        if not name:
            fail(number, "a case without a name")
        case = Case(file_name, number, name)
        while True:
            if index == len(lines):
                fail(number, 'a case without "--- article"')
            setting, setting_number = line_at(index)
            index += 1
            if setting == "--- article":
                break
            if not setting:
                continue
            key, colon, value = setting.partition(":")
            if not colon:
                fail(setting_number, 'expected "name: value" or "--- article"')
            value = value[1:] if value.startswith(" ") else value
            if key in TEXT_SETTINGS:
                decoded, _ = decode(value, lambda what: fail(setting_number, what), False)
                if any(byte in decoded for byte in b"\r\n\x1a"):
                    fail(setting_number, "a setting cannot hold CR, LF or Ctrl-Z")
                setattr(case, key, decoded)
            elif key == "emoticons" and value in ("on", "off"):
                case.emoticons = value == "on"
            elif key == "output" and value in ("page", "fragment"):
                case.page = value == "page"
            elif key == "mode" and value in ("safe", "unsafe"):
                case.safe = value == "safe"
            else:
                fail(setting_number, "unknown setting or value")
        case.article = block(index, "--- expected")
        case.expected = block(index, "...")
        cases.append(case)
    return cases


def read_all(directory=CASES_DIR):
    """The cases of every *.txt file under the directory, files in the order
    of their paths."""
    paths = []
    for root, _, names in os.walk(directory):
        paths += [os.path.join(root, name) for name in names if name.endswith(".txt")]
    cases = []
    for path in sorted(paths, key=lambda p: os.path.relpath(p, directory).replace(os.sep, "/")):
        with open(path, "rb") as handle:
            cases += parse(handle.read(), os.path.relpath(path, directory).replace(os.sep, "/"))
    return cases
