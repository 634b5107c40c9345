"""Random articles through the real program, checked against the plain model
in oracle.py byte for byte.

The articles are drawn, with fixed seeds, from pieces that sit on the edges of
the rules: tags in any letter case and cut short, collecting tags with and
without their terminators, stray brackets, crossed and deep blocks, code lines
with comment marks, every emoticon and its near misses, NUL and high bytes,
lone CRs, CR CR LF, Ctrl-Z and long lines. A mismatch is shrunk to a small
article before it is reported.
"""

import os
import random
import unittest

import oracle
from zemtest import Site

ARTICLES = 400
SEEDS = range(1, ARTICLES + 1)

TAGS = [match for match, _ in oracle.TAG_RULE_CHAIN] + [
    b"[/email]", b"[/img]", b"[list=1]", b"[ b]", b"[b ]", b"[x]"]
COLLECTING = {b"[quote=": b"]", b"[url]": b"[/url]", b"[email]": b"[/email]", b"[img]": b"[/img]",
              b"[url=": b"]", b"[size=": b"]", b"[font=": b"]", b"[color=": b"]"}
ARGUMENTS = [b"page.html", b'"Ann"', b'""a"b"', b"a]b", b":)", b"[b]x[/b]", b"12pt", b"", b"\0",
             b'"\0', b'x"\0"\0', b"Arial", b"#ff0000", b"a[/url]b", b"a\"b", b" ", b'""']
EMOTICONS = [match for match, _, _ in oracle.EMOTICON_TABLE] + [
    b":d", b":O", b";d", b":p", b":-x", b">:(", b"::)", b"???", b"????", b":):)", b":)::)",
    b":-[b]", b":-", b":'", b":", b";", b"8", b">:", b"??", b":-\\\\", b"8))"]
CODE_LINES = [b"\t' tab comment", b"  'two blanks", b"   ", b"\t", b"x = 1 ' not a comment",
              b"'", b"\t \t'x", b"", b" :) ;) no images here", b"Print \"hi\"", b"\t\t"]
TEXT = [b"word", b" ", b"  ", b"\t", b"\0", b"<&>", b"\xff", b"\x80", b"\xe9t\xe9", b"x", b"[",
        b"]", b"[[", b"]]", b"[]", b"=", b"'", b'"', b",", b"\x1b", b"\r"]


def random_case(rng, text):
    return bytes(byte - 32 if 97 <= byte <= 122 and rng.random() < 0.5 else byte for byte in text)


def piece(rng):
    """One fragment of a line."""
    roll = rng.random()
    if roll < 0.25:
        return random_case(rng, rng.choice(TAGS))
    if roll < 0.32:
        tag = rng.choice(TAGS + list(COLLECTING))
        return random_case(rng, tag[:rng.randrange(1, len(tag))])
    if roll < 0.45:
        opening = rng.choice(list(COLLECTING))
        terminator = rng.choice([COLLECTING[opening], COLLECTING[opening], b"", b"]", b"[/url]",
                                 COLLECTING[opening][:-1]])
        return (random_case(rng, opening) + rng.choice(ARGUMENTS) + random_case(rng, terminator)
                + rng.choice([b"", b"text", b"]"]))
    if roll < 0.62:
        return rng.choice(EMOTICONS)
    if roll < 0.65:
        return random_case(rng, rng.choice([b"[quote]", b'[quote="Ann"]', b"[code]", b"[/quote]",
                                            b"[/code]"])) * rng.randrange(2, 12)
    if roll < 0.70:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 6)))
    return rng.choice(TEXT)


def line(rng):
    roll = rng.random()
    if roll < 0.12:
        return b""
    if roll < 0.22:
        return rng.choice(CODE_LINES)
    if roll < 0.235:
        # Long lines, over the sizes a reader's buffer is likely to have.
        size = rng.choice([300, 1023, 4095, 4097, 8193])
        return bytes(rng.choice(b"ab :)[]\r\0\xfe") for _ in range(size))
    return b"".join(piece(rng) for _ in range(rng.randrange(1, 12)))


LINE_ENDS = [b"\r\n", b"\r\n", b"\r\n", b"\n", b"\r\r\n", b"\r"]


def article(rng):
    if rng.random() < 0.04:
        # Blocks nested deeper than the block stack holds.
        opening = random_case(rng, rng.choice([b"[quote]", b'[quote="Ann"]', b"[code]"]))
        count = rng.randrange(95, 130)
        separator = rng.choice([b"", b"\r\n"])
        body = (opening + separator) * count + b"x :) 'y\r\n" + (
            random_case(rng, rng.choice([b"[/quote]", b"[/code]"])) + separator) * (count + 5)
        return body + b"\r\n'after\r\n:)\r\n"
    if rng.random() < 0.02:
        # One line longer than 64 KiB, its bytes on the edges of the reader.
        return bytes(rng.choice(b"x\r\0[") for _ in range(70000)) + rng.choice(LINE_ENDS) + b"y"
    parts = []
    for _ in range(rng.randrange(0, 25)):
        parts.append(line(rng))
        parts.append(rng.choice(LINE_ENDS))
    if parts and rng.random() < 0.3:
        parts.pop()  # no line end after the last line
    data = b"".join(parts)
    if rng.random() < 0.1:
        at = rng.randrange(len(data) + 1)
        data = data[:at] + b"\x1a" + data[at:]
    return data


def setting(rng):
    if rng.random() < 0.4:
        return b""
    text = b"".join(rng.choice(TEXT + EMOTICONS + [b"[b]", b"Ann", b"\xc3\xa9", b"(c) 2026"])
                    for _ in range(rng.randrange(1, 5)))
    return text.replace(b"\x1a", b"")


ANSWERS = [b"y", b"Y please", b"yes", b"Yes", b"n", b"", b" y", b"no", b"\xff"]


def job(rng, number):
    """The job-file bytes of one article, with its own file names."""
    values = [b"in%d.txt" % number, b"out%d.html" % number, setting(rng), setting(rng),
              rng.choice(ANSWERS), setting(rng)]
    if not values[-1] and rng.random() < 0.5:
        values.pop()  # a job file of five lines: the author stays empty
    end = rng.choice([b"\r\n", b"\n", b"\r\r\n"])
    text = end.join(values)
    return text if rng.random() < 0.2 else text + end


# Articles on the edges of line reading and of the reader's buffers, converted
# with emoticons on before the random ones.
EDGE_ARTICLES = [
    b"\x1a", b"\x1a\r\n", b"a\r", b"\r", b"\r\r\n", b"\r\r\r\n", b"a\r\x1a", b"\r\x1a",
    b"a\r\n\x1a", b"\0", b"a\0\0", b"a\0\0\r\n", b"a\r" * 5000, b"x" * 65535 + b"\r\n",
    b"x" * 65535 + b"\r", b"x" * 4095 + b"\r" + b"y", b"[quote=" + b"\0" * 5000, b'[quote=a\0"\0',
]


class Runner:
    """Converts articles with the real program, all in one site folder."""

    def __init__(self, site):
        self.site = site

    def page(self, number, job_bytes, article_bytes):
        self.site.write("in%d.txt" % number, article_bytes)
        self.site.write("job%d.txt" % number, job_bytes)
        status, console, _ = self.site.run("job%d.txt" % number)
        output = self.site.path("out%d.html" % number)
        written = self.site.read("out%d.html" % number) if os.path.exists(output) else None
        return status, console, written

    def fails(self, number, job_bytes, article_bytes):
        _, _, written = self.page(number, job_bytes, article_bytes)
        return written != oracle.convert_job(job_bytes, article_bytes)


def shrink(still_fails, data):
    """A smaller article that still fails: whole lines dropped first, then bytes."""
    lines = data.splitlines(keepends=True)
    index = 0
    while index < len(lines):
        candidate = lines[:index] + lines[index + 1:]
        if still_fails(b"".join(candidate)):
            lines = candidate
        else:
            index += 1
    data = b"".join(lines)
    size = max(1, len(data) // 2)
    while True:
        start = 0
        while start < len(data):
            candidate = data[:start] + data[start + size:]
            if still_fails(candidate):
                data = candidate
            else:
                start += size
        if size == 1:
            return data
        size = max(1, size // 2)


def first_difference(expected, actual):
    at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
              min(len(expected), len(actual)))
    return at, expected[max(0, at - 60):at + 60], actual[max(0, at - 60):at + 60]


class OracleModel(unittest.TestCase):
    """The model itself against examples worked out by hand."""

    CASES = [
        (b"[B]bold[/b]", b"<p><b>bold</b>\r\n"),
        (b"[[b]b]]", b"<p>[<b>b]]\r\n"),
        (b"[left]a[left]b[/left]", b'<p><div class="left">a<div class="left">b</div>\r\n\r\n'),
        (b"[list][list=]x[/list][/list]", b"<p><ul>\r\n<ol>\r\nx</ol>\r\n</ol>\r\n\r\n"),
        (b"[url=a]b]", b'<p><a href="a">b]\r\n'),
        (b'[quote=""a"b"]', b'<p><br /><b>a"b said:</b><br />\r\n<blockquote>\r\n\r\n'),
        (b"[img]a[/IMG][img]b", b'<p><img src="a" /><br /><img src="b" /><br />\r\n'),
        (b"a\r\n\r\n\r\nb", b"<p>a\r\n</p>\r\n\r\n<p>\r\n</p>\r\n\r\n<p>\r\nb\r\n"),
        (b"a\rb\r\r\nc\r\x1ad\r\n", b"<p>a\rb\r\nc\r\n"),
        (b"\x1a\r\n", b""),
        (b":):)::)????:d:O:-[b]", b'<p><img src="emoticons/smiley.gif" rel=":)" />:)'
                                 b'<img src="emoticons/rolleyes.gif" rel="::)" />?'
                                 b'<img src="emoticons/huh.gif" rel="???" />:d:O'
                                 b'<img src="emoticons/embarassed.gif" rel=":-[" />b]\r\n'),
        (b"[code]:)\r\n \t'c\r\n\r\n[quote]:)[/code]:)",
         b"<p>" + oracle.CODE_OPENING_1 + b"\r\n" + oracle.CODE_OPENING_2 + b":)\r\n"
         b"<span class=\"comment\"> \t'c</span>\r\n\r\n<blockquote>\r\n"
         b'<img src="emoticons/smiley.gif" rel=":)" /></pre></div>\r\n'
         b"</td></tr></table><br />\r\n:)\r\n"),
    ]

    def test_worked_examples(self):
        for article_bytes, body in self.CASES:
            with self.subTest(article=article_bytes):
                page = oracle.convert(article_bytes, emoticons=b"y")
                start = page.index(b"<h1></h1>\r\n\r\n") + 13
                self.assertEqual(page[start:page.rindex(b"</p>\r\n\r\n</div>")], body)


class RandomArticles(unittest.TestCase):
    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.close)
        self.runner = Runner(self.site)

    @staticmethod
    def articles():
        """(number, job file, article): the edge articles, then one per seed."""
        for number, article_bytes in enumerate(EDGE_ARTICLES, start=ARTICLES + 1):
            yield number, b"in%d.txt\nout%d.html\nT\n\ny\n" % (number, number), article_bytes
        for seed in SEEDS:
            rng = random.Random(seed)
            article_bytes = article(rng)
            yield seed, job(rng, seed), article_bytes

    def test_pages_match_the_model(self):
        compared = count = 0
        for number, job_bytes, article_bytes in self.articles():
            status, _, written = self.runner.page(number, job_bytes, article_bytes)
            expected = oracle.convert_job(job_bytes, article_bytes)
            self.assertEqual(status, 0, "article %d" % number)
            if written != expected:
                self.fail(self.report(number, job_bytes, article_bytes))
            compared += len(written)
            count += 1
        print("\n%d articles, %d page bytes compared" % (count, compared))

    def report(self, number, job_bytes, article_bytes):
        def still_fails(candidate):
            return self.runner.fails(number, job_bytes, candidate)

        small = shrink(still_fails, article_bytes)
        _, _, written = self.runner.page(number, job_bytes, small)
        expected = oracle.convert_job(job_bytes, small)
        at, want, got = first_difference(expected, written or b"")
        return ("article %d: page differs from the model\njob file: %r\nsmallest article: %r\n"
                "first difference at byte %d\nexpected: %r\nwritten:  %r"
                % (number, job_bytes, small, at, want, got))


if __name__ == "__main__":
    unittest.main()
