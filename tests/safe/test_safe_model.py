"""The converter against the plain models of both modes, byte for byte: the
safe mode's (safe_model.py, written from what the safe mode promises) and the
written rules' (tests/e2e/oracle.py). Over the case files' articles, the
injection corpus (its settings in whole pages), generated articles (hostile
ones made of the inline rows, and the deterministic forum posts of
tests/support's corpus generator) and a table of every opening row closed,
crossed, cut by a paragraph, stray and at the bound of the tree's levels.

Articles that open a block (code, quotes, lists, tables, alignment...) are
left to the parser check, which holds their structure to the browser's tree;
the safe model covers the paragraphs and their inline elements."""

import os
import random
import subprocess
import sys
import tempfile
import unittest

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


class Against(unittest.TestCase):
    def assert_model(self, articles, *, safe, emoticons, least=1):
        """Each article's fragment as the model of the mode has it; articles
        outside the model are passed over, but at least `least` are compared."""
        inside, expected = [], []
        for article in articles:
            try:
                expected.append(safe_model.convert(article, safe=safe, emoticons=emoticons))
                inside.append(article)
            except safe_model.Outside:
                pass
        self.assertGreaterEqual(len(inside), least)
        got = convert_many(inside, safe=safe, emoticons=emoticons)
        failures = [(article, first_difference(want, have))
                    for article, want, have in zip(inside, expected, got) if want != have]
        failures.sort(key=lambda failure: len(failure[0]))
        self.assertEqual(failures[:1], [], f"{len(failures)} of {len(inside)} articles differ;"
                         " the shortest:\n" + "".join(f"{article!r}\n{where}"
                                                      for article, where in failures[:1]))
        return len(inside)


# ---- The rows, closed, crossed, cut, stray and at the bound ----

FONT_CLOSERS = ["[/size]", "[/color]", "[/font]"]
# Each opening row (with an argument where it takes one) and the closers of its element.
OPENING_ROWS = [("[b]", ["[/b]"]), ("[i]", ["[/i]"]), ("[u]", ["[/u]"]), ("[s]", ["[/s]"]),
                ("[tt]", ["[/tt]"]), ("[sup]", ["[/sup]"]), ("[sub]", ["[/sub]"]),
                ("[url=http://e.invalid/]", ["[/url]"]), ("[size=2em]", FONT_CLOSERS),
                ("[size=4x]", FONT_CLOSERS), ("[color=red]", FONT_CLOSERS),
                ("[color=#12]", FONT_CLOSERS), ("[font=Arial]", FONT_CLOSERS)]
# Rows that write a whole element.
WRITING_ROWS = ["[url]http://e.invalid/[/url]", "[img]x.png[/img]", "[email]a@e.invalid[/email]",
                "[url=javascript:x]", "[img]//e.invalid/x[/img]"]
BOUND = safe_model.LEVELS - 1  # open elements besides the paragraph


def row_articles():
    """(what, article) for every row in every position of the table."""
    for opening, closers in OPENING_ROWS:
        for closer in closers:
            yield f"{opening} closed by {closer}", f"{opening}a{closer}b"
            yield f"{opening} in capitals closed by {closer}", f"{opening.upper()}a{closer.upper()}"
            yield f"{closer} stray", f"a{closer}b"
            yield f"{opening} cut by a paragraph", f"{opening}a\n\nb{closer}c"
            yield f"{opening} over a line end", f"{opening}a\nb{closer}c"
        closer = closers[0]
        yield f"{opening} left open", f"{opening}a"
        yield f"four {opening} in one another", f"{opening * 4}a{closer * 4}"
        yield f"{opening} at the bound", "[sup]" * (BOUND - 1) + f"{opening}a{closer}"
        yield f"{opening} past the bound", "[sup]" * BOUND + f"{opening}a{closer}"
        for other, other_closers in OPENING_ROWS:
            other_closer = other_closers[0]
            yield (f"{opening} crossed with {other}",
                   f"{opening}{other}a{closer}b{other_closer}c")
            yield (f"{other} inside {opening}", f"{opening}{other}a{other_closer}b{closer}c")
            yield (f"{opening} and {other_closer} inside it",
                   f"{opening}a{other_closer}b{closer}c")
        for writing in WRITING_ROWS:
            yield f"{writing} inside {opening}", f"{opening}a{writing}b{closer}"
    for closer in sorted(safe_model.BLOCK_CLOSERS):
        closer = closer.decode()
        yield f"{closer} stray", f"a{closer}b"
        yield f"{closer} stray inside [b]", f"[b]a{closer}b[/b]"
    for writing in WRITING_ROWS:
        yield f"{writing} at the bound", "[sup]" * (BOUND - 1) + writing
        yield f"{writing} past the bound", "[sup]" * BOUND + writing
        yield f"{writing} cut by the line end", writing[:-1] + "\nx"


class Rows(Against):
    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_row_closed_crossed_cut_stray_and_bounded(self):
        articles = [article.encode() for _, article in row_articles()]
        for emoticons in (False, True):
            self.assert_model(articles, safe=True, emoticons=emoticons, least=len(articles))
            self.assert_model(articles, safe=False, emoticons=emoticons, least=len(articles))


# ---- The case files ----

class CaseFiles(Against):
    @classmethod
    def setUpClass(cls):
        cls.cases = casefile.read_all()

    def test_the_models_give_the_cases_own_bytes(self):
        """The models are held to the cases too: written apart from the
        converter, each must agree with the bytes a case was worked out to."""
        compared = 0
        for case in self.cases:
            try:
                output = safe_model.convert(
                    case.article, safe=case.safe, fragment_only=not case.page,
                    emoticons=case.emoticons, title=case.title, author=case.author,
                    copyright=case.copyright)
            except safe_model.Outside:
                continue
            compared += 1
            self.assertEqual(output, case.expected,
                             f"{case}: {first_difference(output, case.expected)}")
        self.assertGreater(compared, len(self.cases) // 2)

    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_case_article_in_both_modes(self):
        articles = [case.article for case in self.cases]
        for emoticons in (False, True):
            self.assert_model(articles, safe=False, emoticons=emoticons, least=len(articles))
            compared = self.assert_model(articles, safe=True, emoticons=emoticons,
                                         least=len(articles) // 2)
        print(f"{compared} of {len(articles)} case articles inside the safe model")


# ---- The injection corpus ----

class InjectionCorpus(Against):
    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_attempt_in_the_article(self):
        articles = [attempt["article"] for attempt in injections.load()]
        for emoticons in (False, True):
            compared = self.assert_model(articles, safe=True, emoticons=emoticons,
                                         least=len(articles) // 2)
        print(f"{compared} of {len(articles)} attempts inside the safe model")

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

INLINE_OPENINGS = [opening for opening, _ in OPENING_ROWS]
CLOSERS = sorted({closer for _, closers in OPENING_ROWS for closer in closers}
                 | {closer.decode() for closer in safe_model.BLOCK_CLOSERS})
STYLES = ["[size=", "[color=", "[font="]
STYLE_VALUES = ["12px", "2EM", "1.5em", "9rem", "100000px", "72.5px", "3", "0", "200%", "50%",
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
    """The corpus generator's article of the kind, as its blocks (each block
    with the empty line after it: a paragraph, a list, a code block...)."""
    with tempfile.TemporaryDirectory(prefix="zem-model-") as folder:
        name = os.path.join(folder, "corpus.txt")
        subprocess.run([CORPUS_TOOL, kind, str(mebibytes), name], check=True, timeout=60)
        with open(name, "rb") as file:
            article = file.read()
    return [block + b"\r\n\r\n" for block in article.split(b"\r\n\r\n") if block]


class Generated(Against):
    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_hostile_inline_articles_in_both_modes(self):
        articles = [inline_article(random.Random(seed)) for seed in range(GENERATED)]
        for emoticons in (False, True):
            self.assert_model(articles, safe=True, emoticons=emoticons, least=GENERATED)
            self.assert_model(articles[:GENERATED // 4], safe=False, emoticons=emoticons,
                              least=GENERATED // 4)

    @unittest.skipUnless(TOOL and CORPUS_TOOL, "ZEM_SAFE_CONVERT or ZEM_CORPUS names no tool")
    def test_forum_posts_in_both_modes(self):
        for kind in ("realistic",):
            posts = forum_posts(kind, 0.03)
            with self.subTest(kind):
                for emoticons in (False, True):
                    compared = self.assert_model(posts, safe=True, emoticons=emoticons, least=10)
                    self.assert_model(posts, safe=False, emoticons=emoticons, least=len(posts))
                print(f"{kind}: {compared} of {len(posts)} blocks inside the safe model")


if __name__ == "__main__":
    unittest.main()
