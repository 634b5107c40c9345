"""The converter against the plain models of both modes, byte for byte: the
safe mode's (safe_model.py, written from what the safe mode promises) and the
written rules' (tests/e2e/oracle.py). Over the case files' articles, the
injection corpus (its settings in whole pages), generated articles (hostile
ones of the inline rows and of the structures, and the forum posts of
tests/support's corpus generator) and a table of every opening row closed,
crossed with every other, cut by a paragraph, stray and at the bound of the
tree's levels."""

import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

import hostile
import injections
import safe_model
from safe_pages import convert, convert_many

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import casefile  # noqa: E402

TOOL = os.environ.get("ZEM_SAFE_CONVERT", "")
CORPUS_TOOL = os.environ.get("ZEM_CORPUS", "")
GENERATED = int(os.environ.get("ZEM_SAFE_MODEL_ARTICLES", "2000"))


def first_difference(expected, got):
    at = next((index for index, (a, b) in enumerate(zip(expected, got)) if a != b),
              min(len(expected), len(got)))
    start = max(0, at - 60)
    return (f"at byte {at}:\n  model     {expected[start:at + 60]!r}\n"
            f"  converter {got[start:at + 60]!r}")


# Where the converter knowingly differs from the model: a reason, and the
# articles it concerns. Each must still differ, or its entry is out of date.
KNOWN_DIFFERENCES = [
    ("the safe mode cleans a line before its tags read it, so a NUL at the end of a quote's name"
     " is shown as U+FFFD, not trimmed", re.compile(rb'(?i)\[quote=[^\]\n]*\x00["\x00]*\]')),
]


def known_difference(article):
    return next((reason for reason, pattern in KNOWN_DIFFERENCES if pattern.search(article)),
                None)


class Against(unittest.TestCase):
    def assert_model(self, articles, *, safe, emoticons):
        """Each article's fragment as the model of the mode has it."""
        expected = [safe_model.convert(article, safe=safe, emoticons=emoticons)
                    for article in articles]
        got = convert_many(articles, safe=safe, emoticons=emoticons)
        failures = []
        for article, want, have in zip(articles, expected, got):
            if safe and known_difference(article):
                self.assertNotEqual(want, have, known_difference(article))
            elif want != have:
                failures.append((article, first_difference(want, have)))
        failures.sort(key=lambda failure: len(failure[0]))
        self.assertEqual(failures[:1], [], f"{len(failures)} of {len(articles)} articles differ;"
                         " the shortest:\n" + "".join(f"{article!r}\n{where}"
                                                      for article, where in failures[:1]))


# ---- The rows, closed, crossed, cut, stray and at the bound ----

FONT_CLOSERS = ["[/size]", "[/color]", "[/font]"]
ALIGN_CLOSERS = ["[/left]", "[/right]", "[/center]"]
# Each opening row (with an argument where it takes one, after the whole it
# opens in where it is a part) and the closers of its element.
OPENING_ROWS = [("[b]", ["[/b]"]), ("[i]", ["[/i]"]), ("[u]", ["[/u]"]), ("[s]", ["[/s]"]),
                ("[tt]", ["[/tt]"]), ("[sup]", ["[/sup]"]), ("[sub]", ["[/sub]"]),
                ("[url=http://e.invalid/]", ["[/url]"]), ("[size=2em]", FONT_CLOSERS),
                ("[size=4x]", FONT_CLOSERS), ("[color=red]", FONT_CLOSERS),
                ("[color=#12]", FONT_CLOSERS), ("[font=Arial]", FONT_CLOSERS),
                ("[quote]", ["[/quote]"]), ("[quote=Ann]", ["[/quote]"]), ("[code]", ["[/code]"]),
                ("[left]", ALIGN_CLOSERS), ("[right]", ALIGN_CLOSERS), ("[center]", ALIGN_CLOSERS),
                ("[move]", ["[/move]"]), ("[pre]", ["[/pre]"]), ("[list]", ["[/list]"]),
                ("[list=]", ["[/list]"]), ("[list][li]", ["[/li]", "[/list]"]),
                ("[table]", ["[/table]"]), ("[table][tr]", ["[/tr]", "[/table]"]),
                ("[table][tr][td]", ["[/td]", "[/tr]", "[/table]"]),
                # Arguments too long to be kept for opening again after a block.
                ("[color=" + "a" * 300 + "]", FONT_CLOSERS),
                ("[url=http://e.invalid/" + "a" * 300 + "]", ["[/url]"])]
# Rows that write a whole element.
WRITING_ROWS = ["[url]http://e.invalid/[/url]", "[img]x.png[/img]", "[email]a@e.invalid[/email]",
                "[url=javascript:x]", "[img]//e.invalid/x[/img]", "[hr]", ":)"]
BOUND = safe_model.LEVELS - 1  # open elements besides the paragraph


def row_articles():
    """Every row in every position of the table."""
    for opening, closers in OPENING_ROWS:
        for closer in closers:
            yield f"{opening}a{closer}b"
            yield f"{opening.upper()}a{closer.upper()}"
            yield f"a{closer}b"
            yield f"[b]a{closer}b[/b]"
            yield f"{opening}a\n\nb{closer}c"
            yield f"{opening}a\nb{closer}c"
        closer = closers[-1]
        yield f"{opening}a"
        yield f"{opening * 4}a{closer * 4}"
        yield f"{opening * 5}a{closer * 5}"
        yield "[sup]" * (BOUND - 6) + f"{opening}a{closer}"
        yield "[sup]" * (BOUND - 1) + f"{opening}a{closer}"
        yield "[sup]" * BOUND + f"{opening}a{closer}"
        for other, other_closers in OPENING_ROWS:
            other_closer = other_closers[-1]
            yield f"{opening}{other}a{closer}b{other_closer}c"
            yield f"{opening}{other}a{other_closer}b{closer}c"
            yield f"{opening}a{other_closer}b{closer}c"
            yield f"{opening}a{other}b{other_closer}c"
        for writing in WRITING_ROWS:
            yield f"{opening}a{writing}b{closer}"
            yield f"{opening}{writing}\n\n{writing}{closer}"
    for writing in WRITING_ROWS:
        yield "[sup]" * (BOUND - 1) + writing
        yield "[sup]" * BOUND + writing
        yield writing[:-1] + "\nx"


class Rows(Against):
    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_row_closed_crossed_cut_stray_and_bounded(self):
        articles = [article.encode() for article in row_articles()]
        for emoticons in (False, True):
            self.assert_model(articles, safe=True, emoticons=emoticons)
        self.assert_model(articles, safe=False, emoticons=False)
        print(f"{len(articles)} row articles")


# ---- The case files ----

class CaseFiles(Against):
    @classmethod
    def setUpClass(cls):
        cls.cases = casefile.read_all()

    def test_the_models_give_the_cases_own_bytes(self):
        """The models are held to the cases too: written apart from the
        converter, each must agree with the bytes a case was worked out to."""
        # The operator's settings of the addresses are no part of the models.
        for case in (case for case in self.cases if case.job_file_carries):
            output = safe_model.convert(
                case.article, safe=case.safe, fragment_only=not case.page,
                emoticons=case.emoticons, title=case.title, author=case.author,
                copyright=case.copyright)
            self.assertEqual(output, case.expected,
                             f"{case}: {first_difference(output, case.expected)}")

    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_case_article_in_both_modes(self):
        articles = [case.article for case in self.cases]
        for emoticons in (False, True):
            self.assert_model(articles, safe=False, emoticons=emoticons)
            self.assert_model(articles, safe=True, emoticons=emoticons)


# ---- The injection corpus ----

class InjectionCorpus(Against):
    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_attempt_in_the_article(self):
        articles = [attempt["article"] for attempt in injections.load()]
        for emoticons in (False, True):
            self.assert_model(articles, safe=True, emoticons=emoticons)

    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_attempt_in_the_settings_as_a_page(self):
        attempts = [attempt for attempt in injections.load()
                    if {"title", "author", "copyright"} & set(attempt)]
        self.assertGreater(len(attempts), 100)
        for attempt in attempts:
            settings = {name: attempt.get(name, b"") for name in ("title", "author", "copyright")}
            expected = safe_model.convert(attempt["article"], fragment_only=False, **settings)
            got = convert(attempt, fragment=False, emoticons=False)
            self.assertEqual(got, expected, f"{attempt['name']}: {first_difference(expected, got)}")


# ---- Generated articles ----

INLINE_OPENINGS = [opening for opening, _ in OPENING_ROWS[:13]]
CLOSERS = sorted({closer for _, closers in OPENING_ROWS for closer in closers})
STYLES = ["[size=", "[color=", "[font="]
STYLE_VALUES = ["12px", "2EM", "1.5em", "9rem", "100000px", "72.5px", "3", "0", "200%", "50%",
                "72.0000000000000001px", "72.000px", "0" * 40 + "8em",
                ".5", "5.", "", "12;x", "#abc", "#abcd", "#abcde", "Red", "red blue", "55pt",
                "Arial, 'Sans'-x", "a;b", '"x"', "8.01em", "\0", "\u00e9", "4em", "72"]
ADDRESSES = ["http://e.invalid/x", "https://e.invalid/?a=1&b=2&amp;c", "/local", "page.html",
             "//evil.invalid/x", "\\\\evil\\share", "/\\evil.invalid", "\\/evil.invalid",
             "javascript:x()", "JaVaScRiPt:x", " \x01http://e.invalid/", "java\tscript:x",
             "mailto:a@e.invalid", "#top", "x\" onerror=\"alert(1)", "\x7f\x7fhttp:x", "a[b]c:)",
             ":)", "", " http://e.invalid/ ", "1abc:x", "+x:y", "a/b:c", "ftp://x", "\xff",
             "&#106;avascript:x", "http:\\\\x", "data:text/html,x", "\u00e9/x"]
ADDRESS_FORMS = ["[url={}]", "[url]{}[/url]", "[img]{}[/img]", "[email]{}[/email]", "[URL={}]",
                 "[Img]{}[/IMG]", "[url={}", "[url]{}", "[img]{}"]
TEXTS = ["Hello.", " ", "x < y", "&amp;", "&", "&#60;", "&#x41;", "&1;", "&a;b", "&#;", "&gt",
         "<script>", '"q"', ":)", ";)", ">:(", ";D", "8)", "???", "\t", "\u00e9", "\u2028",
         "'", "[", "]", "[/", "[b", "x]", "[/x]"]
BYTES = [b"\x00", b"\x1b$B", b"\x1b(B", b"\x0c", b"\x7f", b"\x80", b"\xc3", b"\xed\xa0\x80",
         b"\xf4\x90\x80\x80", b"\xe2\x82", b"\xff", b"\r", b"\x18", b"\xc2\x80", b"\xef\xbb\xbf"]


def some_capitals(rng, text):
    return "".join(char.upper() if rng.random() < 0.2 else char for char in text)


def inline_article(rng):
    """A hostile article of the inline rows: openers and closers in any
    order and letter case, style values and addresses of every form, text
    with references and emoticons, odd bytes, line ends and runs of one
    opener."""
    parts = []
    for _ in range(rng.randint(1, 40)):
        pick = rng.random()
        if pick < 0.25:
            parts.append(some_capitals(rng, rng.choice(INLINE_OPENINGS)).encode())
        elif pick < 0.42:
            parts.append(some_capitals(rng, rng.choice(CLOSERS)).encode())
        elif pick < 0.52:
            parts.append((some_capitals(rng, rng.choice(STYLES)) + rng.choice(STYLE_VALUES)
                          + "]").encode())
        elif pick < 0.62:
            parts.append(rng.choice(ADDRESS_FORMS).format(rng.choice(ADDRESSES)).encode())
        elif pick < 0.8:
            parts.append(rng.choice(TEXTS).encode())
        elif pick < 0.87:
            parts.append(rng.choice(BYTES))
        elif pick < 0.95:
            parts.append(rng.choice([b"\n", b"\r\n", b"\n\n", b"\r\n\r\n", b"\n\n\n"]))
        else:
            parts.append(rng.choice(INLINE_OPENINGS).encode() * rng.randint(2, 12))
    return b"".join(parts)


def forum_posts(kind, mebibytes):
    """The corpus generator's article of the kind, whole and as its blocks
    (a paragraph, a list, a code block..., each with the empty line after it)."""
    with tempfile.TemporaryDirectory(prefix="zem-model-") as folder:
        name = os.path.join(folder, "corpus.txt")
        subprocess.run([CORPUS_TOOL, kind, str(mebibytes), name], check=True, timeout=60)
        with open(name, "rb") as file:
            article = file.read()
    return [article] + [block + b"\r\n\r\n" for block in article.split(b"\r\n\r\n") if block]


class Generated(Against):
    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_hostile_inline_articles_in_both_modes(self):
        articles = [inline_article(random.Random(seed)) for seed in range(GENERATED)]
        for emoticons in (False, True):
            self.assert_model(articles, safe=True, emoticons=emoticons)
            self.assert_model(articles[:GENERATED // 4], safe=False, emoticons=emoticons)

    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_hostile_structures(self):
        articles = hostile.hostile_articles(GENERATED, seed=5)
        for emoticons in (False, True):
            self.assert_model(articles, safe=True, emoticons=emoticons)
        self.assert_model(articles[:GENERATED // 4], safe=False, emoticons=True)

    @unittest.skipUnless(TOOL and CORPUS_TOOL, "ZEM_SAFE_CONVERT or ZEM_CORPUS names no tool")
    def test_forum_posts_in_both_modes(self):
        for kind in ("realistic", "dense"):
            posts = forum_posts(kind, 0.02)
            with self.subTest(kind):
                for emoticons in (False, True):
                    self.assert_model(posts, safe=True, emoticons=emoticons)
                    self.assert_model(posts, safe=False, emoticons=emoticons)


if __name__ == "__main__":
    unittest.main()
