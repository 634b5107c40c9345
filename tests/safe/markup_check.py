"""What a page of the safe mode may hold, checked token by token.

The converter writes a small, fixed set of elements and attributes; an
article in the safe mode can only choose among them, and fill in checked
addresses, checked style values and escaped text. check() tokenizes a page
(or a fragment) with the standard library's HTML parser and lists every
token that falls outside that set: an element or attribute not on the list,
an event handler, an address whose scheme a browser would read as other
than http, https, mailto, ftp or none, a style value outside its pattern,
an element left open or closed out of turn, a comment or declaration, and
any raw "<" or ">" in the text or "&" that begins no whole reference (everything the article brings
is text, so those can only come from an article that got through).
"""

import html.parser
import re

# The elements that hold nothing and are never closed.
VOID = {"br", "hr", "img", "meta", "link"}

CODE_TABLE_STYLE = ("color: cyan;  border-style:  solid;  border-width:  1px;  "
                    "border-color:  #808080;")
CODE_SCROLL_STYLE = "overflow:auto; width:600px; height: 100px;"
POLICY = ("default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
          "style-src 'self' 'unsafe-inline' https: http:; img-src 'self' https: http:")

FONT_STYLES = [
    re.compile(r"font-size:  [0-9]+(\.[0-9]+)?([pP][xXtT]|[eE][mM]|[rR][eE][mM]|%)?;"),
    re.compile(r"font-family:  [A-Za-z0-9 ,'-]+;"),
    re.compile(r"color:  (#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{4}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})"
               r"|[A-Za-z]+);"),
]

ALLOWED_SCHEMES = {"", "http", "https", "mailto", "ftp"}


_C0_OR_SPACE = "".join(chr(code) for code in range(0x21))
_SCHEME = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*):")


def _as_parsed(address):
    """An address as the URL standard's parser reads it: C0 controls and
    spaces at both ends stripped, tabs and line breaks removed."""
    return re.sub("[\t\n\r]", "", address.strip(_C0_OR_SPACE))


def scheme_of(address):
    """The scheme of an address as the URL standard's parser reads it: an
    ASCII letter, then letters, digits, "+", "-" and ".", then ":"; lower
    case; "" for none (a relative address)."""
    match = _SCHEME.match(_as_parsed(address))
    return match.group(1).lower() if match else ""


def names_another_host(address):
    """A relative address that begins with two slashes ("/" or "\\", read
    alike) is a network address: the page's own scheme to another host."""
    return scheme_of(address) == "" and re.match(r"[/\\]{2}", _as_parsed(address)) is not None


def _address(value):
    return scheme_of(value) in ALLOWED_SCHEMES and not names_another_host(value)


def _one_of(*values):
    return lambda value: value in values


# The largest size of each unit that a page may ask for.
SIZE_BOUNDS = {"px": 72, "pt": 54, "em": 8, "rem": 8, "%": 400, "": 72}


def _font_style(value):
    if not any(pattern.fullmatch(value) for pattern in FONT_STYLES):
        return False
    size = re.fullmatch(r"font-size:  ([0-9.]+)([A-Za-z%]*);", value)
    return size is None or float(size.group(1)) <= SIZE_BOUNDS[size.group(2).lower()]


def _anything(_value):
    return True


def _kit_file(value):
    """A file of the kit, after the kit's address when one is set."""
    return value.endswith(("zem.css", "images/favicon.ico")) and _address(value)


# Each element the converter writes, with each attribute it may carry and
# the values that attribute may take.
ALLOWED = {
    "html": {}, "head": {}, "body": {}, "title": {}, "h1": {}, "h5": {}, "p": {},
    "b": {}, "i": {}, "u": {}, "s": {}, "tt": {}, "sup": {}, "sub": {}, "pre": {},
    "blockquote": {}, "ul": {}, "ol": {}, "li": {}, "marquee": {}, "tbody": {}, "tr": {},
    "br": {}, "hr": {},
    "a": {"href": _address, "rel": _anything, "target": _anything},
    "img": {"src": _address, "alt": _anything},
    "font": {"style": _font_style},
    "div": {"class": _one_of("left", "right", "center", "main"),
            "style": _one_of(CODE_SCROLL_STYLE)},
    "table": {"style": _one_of(CODE_TABLE_STYLE)},
    "td": {"scrollbars": _one_of("true")},
    "span": {"class": _one_of("comment", "copyright")},
    "meta": {"charset": _one_of("utf-8"), "http-equiv": _one_of("Content-Security-Policy"),
             "content": _one_of(POLICY)},
    "link": {"rel": _one_of("stylesheet", "shortcut icon"),
             "href": _kit_file,
             "type": _one_of("text/css", "image/x-icon")},
}


def _matches(pattern):
    compiled = re.compile(pattern)
    return lambda value: compiled.fullmatch(value) is not None


def _either(*checks):
    return lambda value: any(check(value) for check in checks)


def _extended(base, additions):
    """An allow-list with more elements, and more attributes on some."""
    merged = {tag: dict(attributes) for tag, attributes in base.items()}
    for tag, attributes in additions.items():
        for name, check in attributes.items():
            known = merged.setdefault(tag, {}).get(name)
            merged[tag][name] = _either(known, check) if known else check
        merged.setdefault(tag, {})
    return merged


_FORUM_COLOR = r"#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{4}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})|[A-Za-z]+"
# The forum dialect's markup: HTML5 elements, styles from checked values or
# a fixed set, classes for the stylesheet; the page's frame as the classic
# dialect's.
_FRAME = {tag: ALLOWED[tag] for tag in ("html", "head", "body", "title", "h1", "h5", "p", "br",
                                        "hr", "meta", "link", "span", "div", "img", "a")}
FORUM_ALLOWED = _extended(_FRAME, {
    "strong": {}, "em": {}, "u": {}, "s": {}, "sup": {}, "sub": {}, "h2": {}, "h3": {}, "h4": {},
    "blockquote": {}, "cite": {}, "summary": {}, "pre": {}, "li": {},
    "span": {"style": _matches(rf"color: ({_FORUM_COLOR})"
                               r"|font-size: (x-small|small|medium|large|x-large|xx-large)"
                               r"|font-family: [A-Za-z0-9 ,'-]+")},
    "div": {"class": _one_of("left", "center", "right", "justify", "indent", "quote-source")},
    "time": {"datetime": _matches(r"[0-9]{4,}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2})?Z")},
    "details": {"class": _one_of("spoiler")},
    "code": {"class": _matches(r"language-[A-Za-z0-9+#_-]{1,32}")},
    "ul": {"style": _matches(r"list-style-type: (disc|circle|square)")},
    "ol": {"type": _one_of("a", "A", "i", "I")},
})
# The forum dialect with the probe tags (probe_tags.txt): what their
# replacements write, with the checks each token's value passed.
PROBE_ALLOWED = _extended(FORUM_ALLOWED, {
    "span": {"class": _one_of("probe"), "title": _anything,
             "style": _matches(rf"color: ({_FORUM_COLOR})|font-size: [0-9]+px"),
             "data-value": _matches(_FORUM_COLOR)},
    "abbr": {"title": _anything},
    "a": {"title": _anything},
    "q": {"cite": _address},
    "blockquote": {"cite": _address},
    "div": {"class": _matches(r"[A-Za-z0-9_-]+"), "id": _matches(r"[A-Za-z0-9_-]+")},
    "time": {"datetime": _matches(r"[0-9]+-[0-9]+")},
    "details": {}, "code": {},
})
ALLOWED_IN = {"classic": ALLOWED, "forum": FORUM_ALLOWED, "probe tags": PROBE_ALLOWED}

# Control characters other than tab and the line ends, which the safe mode
# replaces (an escape byte would let another character set read more).
_CONTROL = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")

REFERENCE = re.compile(r"&([A-Za-z0-9]+|#[0-9]+|#[xX][0-9A-Fa-f]+);")


class _Checker(html.parser.HTMLParser):
    def __init__(self, allowed):
        super().__init__(convert_charrefs=False)
        self.allowed = allowed
        self.violations = []
        self.open = []

    def _flag(self, what):
        line, column = self.getpos()
        self.violations.append(f"{line}:{column}: {what}")

    def _start(self, tag, attrs):
        if tag not in self.allowed:
            self._flag(f"element <{tag}> not allowed")
            return
        for name, value in attrs:
            if name.startswith("on"):
                self._flag(f"event handler {name}= on <{tag}>")
            elif name not in self.allowed[tag]:
                self._flag(f"attribute {name}= not allowed on <{tag}>")
            elif value is None or not self.allowed[tag][name](value):
                self._flag(f"<{tag} {name}={value!r}> not allowed")

    def handle_starttag(self, tag, attrs):
        self._start(tag, attrs)
        if tag not in VOID:
            self.open.append(tag)

    def handle_startendtag(self, tag, attrs):
        self._start(tag, attrs)
        if tag not in VOID:
            self._flag(f"<{tag} /> is not an element that holds nothing")

    def handle_endtag(self, tag):
        if tag in VOID:
            self._flag(f"</{tag}> closes an element that holds nothing")
        elif not self.open:
            self._flag(f"</{tag}> with nothing open")
        elif self.open[-1] != tag:
            self._flag(f"</{tag}> while <{self.open[-1]}> is the innermost open element")
            if tag in self.open:
                del self.open[len(self.open) - 1 - self.open[::-1].index(tag):]
        else:
            self.open.pop()

    def handle_data(self, data):
        for byte in "<>":
            if byte in data:
                self._flag(f"raw {byte!r} in the text: {data[:80]!r}")

    def handle_entityref(self, name):
        pass

    def handle_charref(self, name):
        pass

    def handle_comment(self, data):
        self._flag(f"a comment: {data[:80]!r}")

    def handle_decl(self, decl):
        self._flag(f"a declaration: {decl[:80]!r}")

    def handle_pi(self, data):
        self._flag(f"a processing instruction: {data[:80]!r}")

    def unknown_decl(self, data):
        self._flag(f"a declaration: {data[:80]!r}")


def check(markup, dialect="classic"):
    """Every violation in a page or fragment (bytes), as texts; none when
    the markup is what the safe mode may write in that dialect (a name of
    ALLOWED_IN)."""
    try:
        text = markup.decode("utf-8")
        problems = []
    except UnicodeDecodeError as error:
        text = markup.decode("utf-8", "replace")
        problems = [f"byte {error.start}: not valid UTF-8"]
    for match in _CONTROL.finditer(text):
        problems.append(f"character {match.start()}: control character {match.group()!r}")
    checker = _Checker(ALLOWED_IN[dialect])
    checker.violations = problems
    checker.feed(text)
    checker.close()
    # Text and attribute values alike: an "&" the article brings is written
    # as "&amp;" unless it begins a whole reference, and none of the
    # converter's own markup holds one; so every "&" of the page begins a
    # reference with its ";" (without it a browser may still read one).
    for match in re.finditer("&", text):
        if not REFERENCE.match(text, match.start()):
            checker.violations.append(f"byte {match.start()}: an \"&\" that begins no reference")
    if checker.open:
        checker.violations.append("left open: " + " ".join(f"<{tag}>" for tag in checker.open))
    return checker.violations
