"""A plain model of the safe mode, written from what the safe mode promises
rather than from the converter's tables.

It scans an article as the written rules do (the tag chain's match texts and
the emoticon table of tests/e2e/oracle.py, which the model of the written
rules keeps), and writes what the safe mode promises for each of them:

- text is text: "<", ">" and '"' escaped always, "&" unless it begins a whole
  character reference, which the scan keeps whole (no emoticon starts at its
  ";"); control bytes other than tab and CR, DEL and bytes that are not
  well-formed UTF-8 become U+FFFD, one for each piece a browser's decoder
  replaces;
- an address (of [url], [url=...], [img], [email]) makes a link or a picture
  only when it holds no such byte, does not begin with two slashes (a
  backslash read as a slash, blanks and control bytes at its ends and tabs
  and line ends inside dropped) and has no scheme or an allowed one; inside
  the attribute every "&", "<", ">" and '"' is escaped; otherwise the tag, its
  argument and its terminator are text as written;
- a style value of its form keeps its style, bounded (72px, 54pt, 8em, 8rem,
  400 %, 72 without a unit; inside a sized font 1em and 100 %); any other
  value opens a plain font;
- balance: a closer with nothing of its kind open is text; one whose element
  is open closes the elements opened inside it first; an empty line closes
  the paragraph's inline elements, innermost first; the end of the article
  closes everything; a link never opens inside a link, nor a fourth
  formatting element of a kind inside three; nothing opens past 256 levels
  of the tree (the paragraph is one).

The model covers the paragraphs and their inline elements, and the closers
of blocks with no block open. Blocks (code, quotes, lists, tables,
alignment, marquees, rules, preformatted text) are the structure that the
HTML parser check (parser_check.py) holds to the browser's tree; an article
that opens one raises Outside.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import oracle  # noqa: E402

LEVELS = 256
FORMATTING_OF_A_KIND = 3

HEAD_POLICY = (b'<meta charset="utf-8">\r\n'
               b'<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; '
               b"script-src 'none'; object-src 'none'; frame-src 'none'; style-src 'self' "
               b"'unsafe-inline' https: http:; img-src 'self' https: http:\">\r\n")


class Outside(Exception):
    """The article reaches a part of the safe mode the model leaves alone."""


# ---- Text ----

REFERENCE = re.compile(rb"&(?:[A-Za-z0-9]+|#[0-9]+|#[xX][0-9A-Fa-f]+);")


def clean(raw):
    """The bytes as a browser decodes them, control characters but tab and
    CR (and the line feed) replaced."""
    return "".join("\ufffd" if (ord(char) < 0x20 and char not in "\t\r\n") or char == "\x7f"
                   else char for char in raw.decode("utf-8", "replace")).encode()


def is_clean(raw):
    return clean(raw) == raw


def escape(cleaned):
    return (cleaned.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")
            .replace(b'"', b"&quot;"))


def text(raw):
    """Article bytes shown as text: whole references kept, the rest clean
    and escaped."""
    out = bytearray()
    at = 0
    for reference in REFERENCE.finditer(raw):
        out += escape(clean(raw[at:reference.start()])) + reference.group()
        at = reference.end()
    return bytes(out + escape(clean(raw[at:])))


def attribute(raw):
    """Inside an attribute no reference is kept."""
    return escape(clean(raw))


# ---- Addresses ----

ALLOWED = {b"http", b"https", b"mailto", b"ftp"}


SCHEME = re.compile(rb"[A-Za-z][A-Za-z0-9+.-]*:")


def address_allowed(raw, mail=False):
    """As the URL parser reads the address: a scheme is a letter, then
    letters, digits, "+", "-" or ".", up to a ":" (anything else before the
    first ":" makes a relative address). A mail address is written after
    "mailto:", so that two slashes at its start name no host."""
    if not is_clean(raw):
        return False
    read = raw.strip(bytes(range(0, 33))).replace(b"\t", b"").replace(b"\r", b"").replace(
        b"\n", b"").replace(b"\\", b"/")
    if read.startswith(b"//") and not mail:
        return False
    scheme = SCHEME.match(read)
    return scheme is None or oracle.lower(scheme.group()[:-1]) in (
        {b"mailto"} if mail else ALLOWED)


# ---- Style values ----

SIZE = re.compile(rb"([0-9]+(?:\.[0-9]+)?)(px|pt|em|rem|%)?\Z", re.IGNORECASE)
COLOUR = re.compile(rb"(?:#(?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3,4})|[A-Za-z]+)\Z")
FONT = re.compile(rb"[A-Za-z0-9 ,'-]+\Z")
SIZE_BOUND = {b"px": 72, b"pt": 54, b"em": 8, b"rem": 8, b"%": 400, b"": 72}
RELATIVE_BOUND = {b"em": 1, b"%": 100}


def size_value(raw, inside_sized):
    """The size written, or None for a value not of the form."""
    match = SIZE.match(raw)
    if not match:
        return None
    unit = oracle.lower(match.group(2) or b"")
    bound = RELATIVE_BOUND.get(unit, SIZE_BOUND[unit]) if inside_sized else SIZE_BOUND[unit]
    if float(match.group(1)) > bound:
        return str(bound).encode() + unit
    return raw


# ---- The open elements ----

class Element:
    def __init__(self, kind, closing, sized=False):
        self.kind, self.closing, self.sized = kind, closing, sized


INLINE = {b"[b]": b"b", b"[i]": b"i", b"[u]": b"u", b"[s]": b"s", b"[tt]": b"tt",
          b"[sup]": b"sup", b"[sub]": b"sub"}
CLOSERS = {b"[/" + name + b"]": name for name in INLINE.values()}
CLOSERS.update({b"[/url]": b"a", b"[/font]": b"font", b"[/size]": b"font", b"[/color]": b"font"})
FORMATTING = {b"b", b"i", b"u", b"s", b"tt", b"font"}
STYLES = {b"[size=": b"font-size", b"[color=": b"color", b"[font=": b"font-family"}
COLLECTING = {b"[url=": b"]", b"[url]": b"[/url]", b"[email]": b"[/email]", b"[img]": b"[/img]",
              b"[size=": b"]", b"[color=": b"]", b"[font=": b"]", b"[quote=": b"]"}
# The closers of the blocks: with no block ever open in the model, each of
# them has nothing of its kind open.
BLOCK_CLOSERS = {b"[/pre]", b"[/left]", b"[/right]", b"[/center]", b"[/code]", b"[/quote]",
                 b"[/list]", b"[/li]", b"[/move]", b"[/table]", b"[/tr]", b"[/td]"}
# Every other row opens or writes a block.
OUTSIDE = ({match for match, _ in oracle.TAG_RULE_CHAIN} - set(INLINE) - set(CLOSERS)
           - set(COLLECTING) - BLOCK_CLOSERS) | {b"[quote="}


class Model:
    def __init__(self, emoticons):
        self.out = bytearray()
        self.emoticons = emoticons
        self.open = []
        self.paragraph = False

    def write(self, markup):
        self.out += markup

    def room(self):
        return 1 + len(self.open) < LEVELS

    def close_down_to(self, depth):
        while len(self.open) > depth:
            self.write(self.open.pop().closing)

    def push(self, element, markup):
        self.write(markup)
        self.open.append(element)

    def count(self, kind):
        return sum(1 for element in self.open if element.kind == kind)

    def may_open(self, kind):
        if not self.room():
            return False
        if kind == b"a":
            return self.count(b"a") == 0
        return kind not in FORMATTING or self.count(kind) < FORMATTING_OF_A_KIND

    # -- one line --

    def line(self, line, line_count):
        if len(line) == 0 and line_count > 0:
            self.close_down_to(0)
            self.write(b"</p>\r\n\r\n<p>")
        elif line_count == 0:
            self.write(b"<p>")
            self.paragraph = True
        pos = 0
        pending = bytearray()

        def flush():
            self.write(text(bytes(pending)))
            pending.clear()

        while pos < len(line):
            if self.emoticons:
                picture = self.emoticon(line, pos)
                if picture:
                    flush()
                    self.write(picture[0])
                    pos += picture[1]
                    if pos >= len(line):
                        break
            taken = self.tag(line, pos, flush)
            if taken:
                pos += taken
                continue
            reference = REFERENCE.match(line, pos)
            if reference:
                flush()
                self.write(reference.group())
                pos = reference.end()
            else:
                pending.append(line[pos])
                pos += 1
        flush()
        self.write(b"\r\n")

    def emoticon(self, line, pos):
        window = line[pos:pos + 3]
        for match, folded, picture in oracle.EMOTICON_TABLE:
            if (oracle.lower(window) if folded else window)[:len(match)] == match:
                return (b'<img src="emoticons/' + picture + b'.gif" rel="' + match + b'" />',
                        len(match))
        return None

    def tag(self, line, pos, flush):
        """Bytes the tag at pos takes, or 0 when no row matches there."""
        window = oracle.lower(line[pos:pos + 9])
        for match, _ in oracle.TAG_RULE_CHAIN:
            if window[:len(match)] == match:
                break
        else:
            return 0
        if match in OUTSIDE:
            raise Outside(match)
        flush()
        if match in INLINE:
            kind = INLINE[match]
            if self.may_open(kind):
                self.push(Element(kind, b"</" + kind + b">"), b"<" + kind + b">")
            else:
                self.write(text(line[pos:pos + len(match)]))
            return len(match)
        if match in BLOCK_CLOSERS:
            self.write(text(line[pos:pos + len(match)]))
            return len(match)
        if match in CLOSERS:
            kind = CLOSERS[match]
            for depth in range(len(self.open) - 1, -1, -1):
                if self.open[depth].kind == kind:
                    self.close_down_to(depth)
                    return len(match)
            self.write(text(line[pos:pos + len(match)]))
            return len(match)
        return self.collecting(line, pos, match)

    def collecting(self, line, pos, match):
        terminator = COLLECTING[match]
        start = pos + len(match)
        end = start
        while end < len(line) and oracle.lower(line[end:end + len(terminator)]) != terminator:
            end += 1
        argument = line[start:end]
        taken = min(end + len(terminator), len(line)) - pos
        as_text = text(line[pos:pos + taken])
        if match in STYLES:
            if not self.may_open(b"font"):
                self.write(as_text)
                return taken
            sized = any(element.sized for element in self.open)
            value = {b"[size=": lambda raw: size_value(raw, sized),
                     b"[color=": lambda raw: raw if COLOUR.match(raw) else None,
                     b"[font=": lambda raw: raw if FONT.match(raw) else None}[match](argument)
            if value is None:
                self.push(Element(b"font", b"</font>\r\n"), b"<font>")
            else:
                self.push(Element(b"font", b"</font>\r\n", sized=match == b"[size="),
                          b'<font style="' + STYLES[match] + b":  " + value + b';">')
            return taken
        if match == b"[img]":
            if address_allowed(argument):
                self.write(b'<img src="' + attribute(argument) + b'" /><br />')
            else:
                self.write(as_text)
            return taken
        email = match == b"[email]"
        # A link written whole stays open nowhere: past the bound only the
        # rule of no link inside a link holds.
        whole = match != b"[url="
        if ((self.count(b"a") if whole else not self.may_open(b"a"))
                or not address_allowed(argument, mail=email)):
            self.write(as_text)
            return taken
        href = (b"mailto:" if email else b"") + attribute(argument)
        if match == b"[url=":
            self.push(Element(b"a", b"</a>\r\n"), b'<a href="' + href + b'">')
        else:
            self.write(b'<a href="' + href + b'">' + text(argument) + b"</a>;\r\n")
        return taken


def head(title, author):
    shown = text(title)
    out = b"<html>\r\n<head>\r\n" + HEAD_POLICY
    out += (b'<link rel="stylesheet" href="zem.css" type="text/css" />\r\n'
            b'<link rel="shortcut icon" href="images/favicon.ico" type="image/x-icon" />\r\n')
    out += b"<title>" + shown + b"</title>\r\n</head>\r\n\r\n<body>\r\n<div class=\"main\">\r\n\r\n"
    out += b"<h1>" + shown + b"</h1>\r\n"
    if author:
        out += b"<h5>by " + text(author) + b"</h5>\r\n"
    return out + b"\r\n"


def foot(copyright):
    out = b"\r\n"
    if copyright:
        out += b'<p><span class="copyright">' + text(copyright) + b"</span></p>\r\n"
    return out + b"</div>\r\n</body>\r\n\r\n</html>\r\n"


def fragment(article, emoticons=False):
    """The safe mode's fragment of the stored article bytes."""
    model = Model(emoticons)
    for count, line in enumerate(oracle.article_lines(article)):
        model.line(line, count)
    model.close_down_to(0)
    if model.paragraph:
        model.write(b"</p>\r\n")
    return bytes(model.out)


def convert(article, *, safe=True, fragment_only=True, emoticons=False, title=b"", author=b"",
            copyright=b""):
    """The fragment or page of either mode; the written rules' from oracle.py."""
    if not safe:
        page = oracle.convert(article, title=title, author=author, copyright=copyright,
                              emoticons=b"y" if emoticons else b"")
        if not fragment_only:
            return page
        empty = oracle.convert(b"", title=title, author=author, copyright=copyright)
        start = empty.index(b"</p>\r\n\r\n")
        return page[start:len(page) - (len(empty) - start)]
    body = fragment(article, emoticons)
    if fragment_only:
        return body
    return head(title, author) + body + foot(copyright)
