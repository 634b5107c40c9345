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
  of the tree (the paragraph is one, a code block six, a table two);
- structure, so that the browser's parser builds the markup as written: a
  block closes the paragraph and inline elements around it (at most eight;
  with more it stays text), which open again with the next text that is not
  blank; inside a block paragraphs begin and end within it; items, rows and
  cells open only right inside their list, table and row, or where the one
  before ends; anything else inside a list, a table or a row closes it
  first; at most four marquees nest, and code blocks and quotes only as deep
  as the written rules' block stack.

Where the written rules' state decides the markup, the model keeps it: code
lines are marked as comments, and another alignment closes the one those
rules hold open, when it still is.
"""

import os
import re
import sys
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import oracle  # noqa: E402

LEVELS = 256
FORMATTING_OF_A_KIND = 3

HEAD_POLICY = (b'<meta charset="utf-8">\r\n'
               b'<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; '
               b"script-src 'none'; object-src 'none'; frame-src 'none'; style-src 'self' "
               b"'unsafe-inline' https: http:; img-src 'self' https: http:\">\r\n")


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


def leaves_the_site(raw):
    """A link to another site: its address names a scheme other than mailto,
    or another host after two slashes (the URL parser's reading, as above)."""
    read = raw.strip(bytes(range(0, 33))).replace(b"\t", b"").replace(b"\r", b"").replace(
        b"\n", b"").replace(b"\\", b"/")
    scheme = SCHEME.match(read)
    if scheme is not None:
        return oracle.lower(scheme.group()[:-1]) != b"mailto"
    return read.startswith(b"//")


# The rel of links to other sites that the safe mode writes when the operator
# chose none.
OTHER_SITE_REL = b' rel="nofollow ugc"'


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
    if Decimal(match.group(1).decode()) > bound:
        return str(bound).encode() + unit
    return raw


# ---- The open elements ----

class Element:
    """An element the markup opened. `group` is what a closer names (the
    lists, the alignments and the fonts are one group each); an element not
    `written` was closed before a block and opens again with the next text."""

    def __init__(self, group, opening, closing, levels=1, sized=False, kept=b""):
        self.group, self.opening, self.closing = group, opening, closing
        self.levels, self.sized, self.written = levels, sized, True
        # The argument its opening is written again from after a block; one
        # too long to keep cannot be closed for a block (the block is text).
        self.suspendable = len(kept) <= MOST_KEPT_ARGUMENT


INLINE = {b"[b]": b"b", b"[i]": b"i", b"[u]": b"u", b"[s]": b"s", b"[tt]": b"tt",
          b"[sup]": b"sup", b"[sub]": b"sub"}
CLOSERS = {b"[/" + name + b"]": name for name in INLINE.values()}
CLOSERS.update({b"[/url]": b"a", b"[/font]": b"font", b"[/size]": b"font", b"[/color]": b"font",
                b"[/quote]": b"quote", b"[/code]": b"code", b"[/list]": b"list", b"[/li]": b"li",
                b"[/table]": b"table", b"[/tr]": b"tr", b"[/td]": b"td", b"[/move]": b"move",
                b"[/pre]": b"pre", b"[/left]": b"align", b"[/right]": b"align",
                b"[/center]": b"align"})
FORMATTING = {b"b", b"i", b"u", b"s", b"tt", b"font"}
# What holds only phrasing content (the comment span of a code line among
# them), and what holds only its own parts (text there would be moved out).
PHRASING = set(INLINE.values()) | {b"p", b"a", b"font", b"span"}
STRUCTURES = {b"list", b"table", b"tr"}
# Blocks stand only where flow content may: the paragraph and inline
# elements around one close before it, at most this many.
MOST_SUSPENDED = 8
MOST_MARQUEES = 4
# The converter keeps the argument of an open link or styled font to open it
# again after a block, up to this many bytes (a bound of its own, not of the
# written rules).
MOST_KEPT_ARGUMENT = 256
# The written rules' block stack: 100 slots, the article's base one of them.
MOST_CODE_AND_QUOTES = 99
STYLES = {b"[size=": b"font-size", b"[color=": b"color", b"[font=": b"font-family"}
COLLECTING = {b"[url=": b"]", b"[url]": b"[/url]", b"[email]": b"[/email]", b"[img]": b"[/img]",
              b"[size=": b"]", b"[color=": b"]", b"[font=": b"]", b"[quote=": b"]"}
ALIGNMENTS = {b"[left]": b"left", b"[right]": b"right", b"[center]": b"center"}
CODE_OPENING = (oracle.CODE_OPENING_1.replace(b"><tr>", b"><tbody><tr>") + b"\r\n"
                + oracle.CODE_OPENING_2)
CODE_CLOSING = b"</pre></div>\r\n</td></tr></tbody></table><br />\r\n"
QUOTE_CLOSING = b"</blockquote><br />\r\n"
BLANKS = b" \t\r"


def block(group, opening, closing, levels=1):
    return lambda model: Element(group, opening, closing, levels)


BLOCKS = {
    b"[quote]": block(b"quote", b"<blockquote>\r\n", QUOTE_CLOSING),
    b"[code]": block(b"code", CODE_OPENING, CODE_CLOSING, levels=6),
    b"[list]": block(b"list", b"<ul>\r\n", b"</ul>\r\n"),
    b"[list=]": block(b"list", b"<ol>\r\n", b"</ol>\r\n"),
    b"[table]": block(b"table", b"<table><tbody>\r\n", b"</tbody></table>\r\n", levels=2),
    b"[move]": block(b"move", b"<marquee>\r\n", b"</marquee>\r\n"),
    b"[pre]": block(b"pre", b"<pre>", b"</pre>"),
}
for _match, _name in ALIGNMENTS.items():
    BLOCKS[_match] = block(b"align", b'<div class="' + _name + b'">', b"</div>\r\n")
# Parts that open only right inside their whole, or after the one before.
PARTS = {b"[li]": (b"list", Element(b"li", b"<li>", b"</li>\r\n")),
         b"[tr]": (b"table", Element(b"tr", b"<tr>\r\n", b"</tr>\r\n")),
         b"[td]": (b"tr", Element(b"td", b"<td>\r\n", b"</td>\r\n"))}


class Model:
    def __init__(self, emoticons):
        self.out = bytearray()
        self.emoticons = emoticons
        self.open = []
        # The alignment the written rules hold open: its tag and its element.
        self.align = None

    def write(self, markup):
        self.out += markup

    # -- the open elements --

    def top(self):
        return self.open[-1] if self.open else None

    def count(self, group):
        return sum(1 for element in self.open if element.group == group)

    def levels(self):
        return sum(element.levels for element in self.open)

    def in_code(self):
        for element in reversed(self.open):
            if element.group in (b"code", b"quote"):
                return element.group == b"code"
        return False

    def close_top(self):
        element = self.open.pop()
        if element.written:
            self.write(element.closing)

    def close_down_to(self, depth):
        while len(self.open) > depth:
            self.close_top()

    def push(self, element):
        self.write(element.opening)
        self.open.append(element)

    def innermost(self, group):
        for depth in range(len(self.open) - 1, -1, -1):
            if self.open[depth].group == group:
                return depth
        return None

    def leave_structures(self):
        while self.top() is not None and self.top().group in STRUCTURES:
            self.close_top()

    def needs_placing(self):
        top = self.top()
        return top is not None and (top.group in STRUCTURES or not top.written)

    def place_phrasing(self):
        """Text or an inline element is about to be written: out of a list,
        table or row, and into the elements a block closed."""
        self.leave_structures()
        lowest = len(self.open)
        while lowest > 0 and not self.open[lowest - 1].written:
            lowest -= 1
        for element in self.open[lowest:]:
            self.write(element.opening)
            element.written = True

    def phrasing_run(self):
        """The paragraph and inline elements a block placed now would close."""
        end = len(self.open)
        while end > 0 and self.open[end - 1].group in STRUCTURES:
            end -= 1
        at = end
        while at > 0 and self.open[at - 1].group in PHRASING:
            at -= 1
        return self.open[at:end]

    def may_open(self, group, levels=1):
        if self.levels() + levels > LEVELS:
            return False
        if group == b"a":
            return self.count(b"a") == 0
        return group not in FORMATTING or self.count(group) < FORMATTING_OF_A_KIND

    def may_place_block(self, group, levels):
        run = self.phrasing_run()
        if not self.may_open(group, levels) or len(run) > MOST_SUSPENDED:
            return False
        if not all(element.suspendable for element in run):
            return False
        if group == b"move":
            return self.count(b"move") < MOST_MARQUEES
        if group in (b"code", b"quote"):
            return self.count(b"code") + self.count(b"quote") < MOST_CODE_AND_QUOTES
        return True

    def place_block(self):
        self.leave_structures()
        at = len(self.open)
        while at > 0 and self.open[at - 1].group in PHRASING:
            at -= 1
        for element in reversed(self.open[at:]):
            if element.written:
                self.write(element.closing)
                element.written = False

    # -- one line --

    def line(self, line, line_count):
        code = self.in_code()
        if line_count == 0:
            self.push(Element(b"p", b"<p>", b"</p>\r\n"))
        elif len(line) == 0 and not code:
            self.paragraph_break()
        if code and line:
            first = line.lstrip(b" \t")[:1]
            if first == b"'":
                self.place_phrasing()
                self.push(Element(b"span", b'<span class="comment">', b"</span>"))
        pos = 0
        pending = bytearray()

        def flush(place=True):
            self.write(text(bytes(pending)))
            pending.clear()
            if place:
                self.place_phrasing()

        while pos < len(line):
            if self.emoticons and not self.in_code():
                picture = self.emoticon(line, pos)
                if picture:
                    flush()
                    self.write(picture[0])
                    pos += picture[1]
                    if pos >= len(line):
                        break
            taken = self.tag(line, pos, lambda: flush(place=False))
            if taken:
                pos += taken
                continue
            reference = REFERENCE.match(line, pos)
            if reference:
                flush()
                self.write(reference.group())
                pos = reference.end()
            else:
                if line[pos] not in BLANKS and self.needs_placing():
                    flush()
                pending.append(line[pos])
                pos += 1
        flush(place=False)
        span = self.innermost(b"span")
        if span is not None:
            self.close_down_to(span)
        self.write(b"\r\n")

    def paragraph_break(self):
        """An empty line: the paragraph and its inline elements end, and the
        next paragraph begins (where a paragraph may stand)."""
        if self.top() is not None and self.top().group in STRUCTURES:
            self.write(b"\r\n")
            return
        suspended = False
        while self.top() is not None and self.top().group in PHRASING:
            if self.top().group == b"p" and not self.top().written:
                suspended = True
            self.close_top()
        self.write(b"\r\n")
        paragraph = Element(b"p", b"<p>", b"</p>\r\n")
        if suspended:
            paragraph.written = False
            self.open.append(paragraph)
        else:
            self.push(paragraph)

    def emoticon(self, line, pos):
        window = line[pos:pos + 3]
        for match, folded, picture in oracle.EMOTICON_TABLE:
            if (oracle.lower(window) if folded else window)[:len(match)] == match:
                # The group as the picture's alt text, an attribute's bytes.
                return (b'<img src="emoticons/' + picture + b'.gif" alt="' + attribute(match)
                        + b'" />', len(match))
        return None

    def as_text(self, raw):
        self.place_phrasing()
        self.write(text(raw))

    def tag(self, line, pos, flush):
        """Bytes the tag at pos takes, or 0 when no row matches there."""
        window = oracle.lower(line[pos:pos + 9])
        for match, _ in oracle.TAG_RULE_CHAIN:
            if window[:len(match)] == match:
                break
        else:
            return 0
        flush()
        written = line[pos:pos + len(match)]
        if match in INLINE:
            group = INLINE[match]
            self.place_phrasing()
            if self.may_open(group):
                self.push(Element(group, b"<" + group + b">", b"</" + group + b">"))
            else:
                self.write(text(written))
        elif match in CLOSERS:
            group = CLOSERS[match]
            if group == b"align":
                self.align = None
            depth = self.innermost(group)
            if depth is None:
                self.as_text(written)
            else:
                self.close_down_to(depth)
        elif match in ALIGNMENTS:
            # Another alignment than the one the written rules hold open
            # closes that one first, if it is still open.
            if self.align is not None and self.align[0] != match and self.align[1] in self.open:
                self.close_down_to(self.open.index(self.align[1]))
            element = self.open_block(match, written)
            self.align = (match, element)
        elif match in BLOCKS:
            self.open_block(match, written)
        elif match in PARTS:
            whole, part = PARTS[match]
            top = self.top()
            if top is not None and top.group == part.group:
                self.close_top()
                top = self.top()
            if top is not None and top.group == whole and self.may_open(part.group):
                self.push(Element(part.group, part.opening, part.closing))
            else:
                self.as_text(written)
        elif match == b"[hr]":
            if self.may_place_block(b"hr", 0):
                self.place_block()
                self.write(b"<hr />")
            else:
                self.as_text(written)
        else:
            return self.collecting(line, pos, match)
        return len(match)

    def open_block(self, match, written):
        """The block's element, or None when the tag stays text."""
        element = BLOCKS[match](self)
        if not self.may_place_block(element.group, element.levels):
            self.as_text(written)
            return None
        self.place_block()
        self.push(element)
        return element

    def collecting(self, line, pos, match):
        terminator = COLLECTING[match]
        start = pos + len(match)
        end = start
        while end < len(line) and oracle.lower(line[end:end + len(terminator)]) != terminator:
            end += 1
        argument = line[start:end]
        taken = min(end + len(terminator), len(line)) - pos
        as_text = line[pos:pos + taken]
        if match == b"[quote=":
            if self.may_place_block(b"quote", 1):
                self.place_block()
                self.push(Element(b"quote", b"<br /><b>" + text(oracle.quote_name(argument))
                                  + b" said:</b><br />\r\n<blockquote>\r\n", QUOTE_CLOSING))
            else:
                self.as_text(as_text)
            return taken
        self.place_phrasing()
        if match in STYLES:
            if not self.may_open(b"font"):
                self.write(text(as_text))
                return taken
            sized = any(element.sized for element in self.open)
            value = {b"[size=": lambda raw: size_value(raw, sized),
                     b"[color=": lambda raw: raw if COLOUR.match(raw) else None,
                     b"[font=": lambda raw: raw if FONT.match(raw) else None}[match](argument)
            if value is None:
                self.push(Element(b"font", b"<font>", b"</font>\r\n"))
            else:
                self.push(Element(b"font", b'<font style="' + STYLES[match] + b":  " + value
                                  + b';">', b"</font>\r\n", sized=match == b"[size=", kept=value))
            return taken
        if match == b"[img]":
            if address_allowed(argument):
                self.write(b'<img src="' + attribute(argument) + b'" /><br />')
            else:
                self.write(text(as_text))
            return taken
        email = match == b"[email]"
        # A link written whole stays open nowhere: past the bound only the
        # rule of no link inside a link holds.
        whole = match != b"[url="
        if ((self.count(b"a") if whole else not self.may_open(b"a"))
                or not address_allowed(argument, mail=email)):
            self.write(text(as_text))
            return taken
        href = (b"mailto:" if email else b"") + attribute(argument)
        rel = OTHER_SITE_REL if not email and leaves_the_site(argument) else b""
        if match == b"[url=":
            self.push(Element(b"a", b'<a href="' + href + b'"' + rel + b">", b"</a>\r\n",
                              kept=argument))
        else:
            self.write(b'<a href="' + href + b'"' + rel + b">" + text(argument) + b"</a>;\r\n")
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
        # The fragment closes its last paragraph, with the foot's "</p>": an
        # article of no line has none to close.
        closing = b"</p>\r\n" if oracle.article_lines(article) else b""
        return page[start:len(page) - (len(empty) - start)] + closing
    body = fragment(article, emoticons)
    if fragment_only:
        return body
    return head(title, author) + body + foot(copyright)
