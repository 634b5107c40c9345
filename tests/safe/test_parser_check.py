"""The safe mode's markup through an HTML5 parser (parser_check.py): every
fragment of the injection corpus, of the case files' articles and of
generated hostile articles, placed in each host context, parses as written;
so does every page. The checker itself is proven on the unsafe mode, whose
markup the parser repairs."""

import os
import sys
import unittest

import injections
import parser_check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import casefile  # noqa: E402

# Enough for CI; `python3 parser_check.py --articles 100000` runs the bar.
GENERATED = int(os.environ.get("ZEM_PARSER_CHECK_ARTICLES", "3000"))

REPRODUCTIONS = parser_check.REPRODUCTIONS


def report(failures):
    lines = []
    for what, problems in failures[:20]:
        lines.append(what)
        lines.extend("    " + problem for problem in problems[:3])
    return "\n" + "\n".join(lines)


class Fragments(unittest.TestCase):
    def check(self, named_articles, emoticons_too=True, dialect="classic"):
        """(name, article) pairs: each fragment in every host context."""
        failures = []
        names = [name for name, _ in named_articles]
        articles = [article for _, article in named_articles]
        for emoticons in ((False, True) if emoticons_too else (False,)):
            outputs = parser_check.convert_many(articles, emoticons=emoticons, dialect=dialect)
            for name, output in zip(names, outputs):
                problems = parser_check.fragment_violations(output)
                if problems:
                    failures.append((f"{name} (emoticons {'on' if emoticons else 'off'})",
                                     problems))
        return failures

    def test_the_reproductions_parse_as_written(self):
        failures = self.check([(repr(article), article) for article in REPRODUCTIONS])
        self.assertEqual(failures, [], report(failures))

    def test_the_injection_corpus_parses_as_written(self):
        for dialect in injections.DIALECTS:
            with self.subTest(dialect=dialect):
                attempts = injections.load(dialect)
                failures = self.check([(attempt["name"], attempt["article"])
                                       for attempt in attempts], dialect=dialect)
                print(f"{len(attempts)} corpus articles ({dialect}) in "
                      f"{len(parser_check.HOSTS)} host contexts")
                self.assertEqual(failures, [], report(failures))

    def test_every_case_article_parses_as_written(self):
        cases = casefile.read_all()
        failures = self.check([(f"{case.file}:{case.line} {case.name}", case.article)
                               for case in cases])
        print(f"{len(cases)} case articles in {len(parser_check.HOSTS)} host contexts")
        self.assertEqual(failures, [], report(failures))

    def test_generated_hostile_articles_parse_as_written(self):
        checked, failures = parser_check.check_generated(GENERATED, seed=7)
        print(f"{checked} generated articles in {len(parser_check.HOSTS)} host contexts")
        self.assertEqual(checked, GENERATED)
        self.assertEqual([(repr(article), problems) for article, problems in failures], [],
                         report([(repr(article), problems) for article, problems in failures]))


class Pages(unittest.TestCase):
    def test_every_page_parses_as_written(self):
        failures = []
        for dialect in injections.DIALECTS:
            articles = [attempt["article"] for attempt in injections.load(dialect)]
            if dialect == "classic":
                articles += REPRODUCTIONS + [case.article for case in casefile.read_all()]
            for emoticons in (False, True):
                pages = parser_check.convert_many(articles, fragment=False, emoticons=emoticons,
                                                  dialect=dialect)
                for article, page in zip(articles, pages):
                    problems = parser_check.page_violations(page)
                    if problems:
                        failures.append((f"{article[:80]!r} ({dialect})", problems))
        self.assertEqual(failures, [], report(failures))


class WrittenMarkupParagraphs(unittest.TestCase):
    """The written markup (the unsafe mode, the job file's) writes the
    article's tags as its rules have them; what its fragment opens of its own
    are the paragraphs, and every fragment closes them: each "<p>" is
    followed by its "</p>" before the next, and none is open at the end."""

    @staticmethod
    def paragraph_fault(fragment):
        text = parser_check.decode(fragment)
        if text is None:
            return None  # bytes that are not UTF-8 say nothing of the markup
        open_paragraph = False
        for event in parser_check.tokens_of(text):
            if event[0] == "start" and event[1] == "p":
                if open_paragraph:
                    return "a paragraph opened inside another"
                open_paragraph = True
            elif event[0] == "end" and event[1] == "p":
                if not open_paragraph:
                    return "a paragraph closed that is not open"
                open_paragraph = False
        return "the last paragraph is left open" if open_paragraph else None

    def check(self, articles):
        failures = []
        for emoticons in (False, True):
            outputs = parser_check.convert_many(articles, emoticons=emoticons, safe=False)
            for article, output in zip(articles, outputs):
                fault = self.paragraph_fault(output)
                if fault:
                    failures.append(f"{article[:80]!r}: {fault}: {output[-80:]!r}")
        return failures

    def test_every_case_and_generated_fragment_closes_its_paragraphs(self):
        articles = [case.article for case in casefile.read_all()]
        # Without the article's own "<" and "&": its HTML passes through as
        # it is, and is the article's to balance.
        articles += [article.replace(b"<", b"[").replace(b"&", b"+")
                     for article in parser_check.hostile_articles(GENERATED, seed=5)]
        failures = self.check([article for article in articles if b"<" not in article])
        self.assertEqual(failures, [], "\n" + "\n".join(failures[:20]))

    def test_the_check_sees_a_paragraph_left_open(self):
        self.assertEqual(self.paragraph_fault(b"<p>a\r\n"), "the last paragraph is left open")
        self.assertEqual(self.paragraph_fault(b"<p>a</p><p>b</p>"), None)
        self.assertEqual(self.paragraph_fault(b"</p>"), "a paragraph closed that is not open")


class TheCheckSees(unittest.TestCase):
    """The unsafe mode writes the markup as its rules have it, and the parser
    repairs it: the check must see that in every reproduction, or its
    silence over the safe mode means nothing."""

    def test_each_reproduction_in_the_unsafe_mode(self):
        outputs = parser_check.convert_many(REPRODUCTIONS, safe=False)
        for article, output in zip(REPRODUCTIONS, outputs):
            with self.subTest(article=article):
                self.assertNotEqual(parser_check.fragment_violations(output), [])

    def test_a_host_element_closed_or_text_moved(self):
        for markup in ["</div>x", "<table><tbody><tr>x</tr></tbody></table>", "<p><div></div></p>",
                       "<li>x</li>", "<b><p>x</b>y</p>", "<a href=x><a href=y>z</a></a>",
                       "<table><tr><td>x</td></tr></table>"]:
            with self.subTest(markup=markup):
                self.assertNotEqual(parser_check.fragment_violations(markup.encode()), [])

    def test_markup_as_written_passes(self):
        for markup in ["<p>a<b>b</b></p>\r\n<pre>\r\nx</pre>",
                       "<table><tbody>\r\n<tr>\r\n<td>x</td>\r\n</tr>\r\n</tbody></table>",
                       "<ul>\r\n<li>a<br /></li>\r\n</ul>", "<p>&amp;&lt;&#169;</p>"]:
            with self.subTest(markup=markup):
                self.assertEqual(parser_check.fragment_violations(markup.encode()), [])


class CleanText(unittest.TestCase):
    def test_text_is_what_a_browser_decodes(self):
        """Random bytes (no markup bytes, no line ends): the safe mode writes
        what decoding them as UTF-8 with replacement gives, control
        characters but tab and CR replaced as well."""
        import random

        rng = random.Random(3)
        pool = [byte for byte in range(256) if bytes([byte]) not in b"[<>&\"\n\x1a"]
        # Each ends in a letter: a CR at the end of the data may end its line.
        articles = [bytes(rng.choice(pool) for _ in range(rng.randint(0, 60))) + b"x"
                    for _ in range(2000)]
        outputs = parser_check.convert_many(articles)
        for article, output in zip(articles, outputs):
            expected = "".join(
                "\ufffd" if (ord(char) < 0x20 and char not in "\t\r") or char == "\x7f" else char
                for char in article.decode("utf-8", "replace"))
            self.assertEqual(output, b"<p>" + expected.encode() + b"\r\n</p>\r\n", article)


if __name__ == "__main__":
    unittest.main()
