"""The binding against the zem program: the same page for the same article
and settings, whole or streamed in random pieces, as a page or a fragment.

ZEM_PROGRAM names the program to compare with; without it the first
build/*/site/zem of the project is taken, and with none the comparisons with
the program are skipped.
"""

import os
import random
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

import zem

PROJECT = Path(__file__).resolve().parents[2]
EXAMPLE = (PROJECT / "examples" / "article.txt").read_bytes()

# What generated articles are made of: tags open and closed (with and
# without their arguments, in any case), emoticons, the bytes the line
# reading treats apart (CR, LF, NUL; Ctrl-Z, which ends the article, goes
# into some articles once), HTML's own characters, bytes that are not UTF-8,
# and plain words.
TOKENS = [
    b"[b]", b"[/b]", b"[I]", b"[/i]", b"[u]", b"[/U]", b"[s]", b"[/s]", b"[tt]", b"[/tt]",
    b"[sup]", b"[/sup]", b"[sub]", b"[/sub]", b"[center]", b"[/center]", b"[left]", b"[/left]",
    b"[right]", b"[/right]", b"[size=2em]", b"[/size]", b"[color=red]", b"[/color]",
    b"[font=serif]", b"[/font]", b"[url]", b"[url=https://example.org/]", b"[/url]", b"[email]",
    b"[/email]", b"[img]", b"[/img]", b"[list]", b"[list=]", b"[li]", b"[/li]", b"[/list]",
    b"[quote]", b"[quote=Ann]", b'[quote="Bob"]', b"[/quote]", b"[code]", b"[/code]", b"[pre]",
    b"[/pre]", b"[hr]", b"[table]", b"[tr]", b"[td]", b"[/td]", b"[/tr]", b"[/table]", b"[move]",
    b"[/move]", b"[", b"]", b"[/", b"[b", b"[url=", b"[quote=",
    b":)", b";)", b":D", b";D", b":(", b":'(", b"::)", b":P", b":o", b":-*", b":-X", b":-[",
    b":-\\", b"8)", b":", b";",
    b"\n", b"\n", b"\r\n", b"\r", b"\r\r\n", b"\n\n", b"\x00",
    b"<", b">", b"&", b'"', b"\xc3\xa9", b"\xff",
    b" ", b" ", b"word", b"Forum", b"text ", b"x" * 300,
]

# Settings as the job file gives them: title, copyright, emoticons, author;
# the job file's page is that of the unsafe mode, the article's HTML passed
# through.
SETTINGS = [
    dict(title="A tour of forum code", copyright="Free to share.", emoticons=True,
         author="The zem developers", safe=False),
    dict(title="", copyright="", emoticons=False, author="", safe=False),
    dict(title="Caf\u00e9 \u2615 & <b>", copyright=b"\xa9 \xff 2024", emoticons=True, author="Ann",
         safe=False),
    dict(title=b"Plain bytes", copyright="", emoticons=False, author="Bob & Co", safe=False),
]


def generated_articles(count, seed):
    rng = random.Random(seed)
    articles = [b"", b"\n", b"no line end", b"\x1a after Ctrl-Z", b"x" * 70000 + b" :)\n"]
    while len(articles) < count:
        tokens = rng.choices(TOKENS, k=rng.randint(1, 300))
        if len(articles) % 4 == 0:
            tokens.insert(rng.randint(0, len(tokens)), b"\x1a")
        articles.append(b"".join(tokens))
    return articles


ARTICLES = [EXAMPLE] + generated_articles(40, seed=12)


def find_program():
    given = os.environ.get("ZEM_PROGRAM")
    if given:
        return Path(given)
    built = sorted(PROJECT.glob("build/*/site/zem"))
    return built[0] if built else None


PROGRAM = find_program()


def as_bytes(text):
    return text.encode("utf-8") if isinstance(text, str) else text


def program_page(article, settings):
    """The page the program writes in job-file mode, with absolute names."""
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        (folder / "article.txt").write_bytes(article)
        lines = [str(folder / "article.txt").encode(), str(folder / "page.html").encode(),
                 as_bytes(settings["title"]), as_bytes(settings["copyright"]),
                 b"y" if settings["emoticons"] else b"n", as_bytes(settings["author"])]
        (folder / "job.txt").write_bytes(b"\n".join(lines) + b"\n")
        subprocess.run([str(PROGRAM), str(folder / "job.txt")], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True, timeout=60)
        return (folder / "page.html").read_bytes()


def random_pieces(data, rng, largest):
    """data cut at random places, with empty pieces now and then."""
    pieces, done = [], 0
    while done < len(data):
        size = rng.choice([0, 1, rng.randint(1, largest)])
        pieces.append(data[done:done + size])
        done += size
    return pieces


def streamed(article, pieces, sink=False, **settings):
    collected = []
    converter = zem.Converter(sink=collected.append if sink else None, **settings)
    for piece in pieces:
        converter.feed(piece)
    page = converter.finish()
    converter.close()
    return b"".join(collected) if sink else page


@unittest.skipIf(PROGRAM is None, "no zem program to compare with (set ZEM_PROGRAM)")
class ProgramPageTest(unittest.TestCase):
    def test_the_example_at_every_setting_is_the_programs_page(self):
        for settings in SETTINGS:
            with self.subTest(settings=settings):
                self.assertEqual(zem.convert(EXAMPLE, **settings), program_page(EXAMPLE, settings))

    def test_generated_articles_are_the_programs_pages(self):
        for number, article in enumerate(ARTICLES):
            settings = SETTINGS[number % len(SETTINGS)]
            with self.subTest(article=number, settings=settings):
                self.assertEqual(zem.convert(article, **settings), program_page(article, settings))

    def test_str_articles_are_converted_as_utf8(self):
        text = "Gr\u00fc\u00dfe [b]\u2615[/b] :)\n"
        settings = SETTINGS[0]
        self.assertEqual(zem.convert(text, **settings).encode(),
                         program_page(text.encode(), settings))

    def test_version_is_the_programs(self):
        shown = subprocess.run([str(PROGRAM), "--version"], stdin=subprocess.DEVNULL,
                               capture_output=True, check=True, timeout=60).stdout
        self.assertEqual(shown.decode().strip(), f"zem {zem.version()}")


class StreamingTest(unittest.TestCase):
    def test_random_pieces_give_the_whole_conversion(self):
        rng = random.Random(7)
        for number, article in enumerate(ARTICLES):
            # Every fifth as text, safe and not, the others as pages and fragments.
            settings = dict(SETTINGS[number % len(SETTINGS)], fragment=number % 3 == 0,
                            text=number % 5 == 0)
            if settings["text"]:
                settings["safe"] = number % 2 == 0
            whole = zem.convert(article, **settings)
            for sink in (False, True):
                pieces = random_pieces(article, rng, largest=rng.choice([4, 100, 5000]))
                with self.subTest(article=number, sink=sink, pieces=len(pieces)):
                    self.assertEqual(streamed(article, pieces, sink=sink, **settings), whole)

    def test_one_byte_at_a_time(self):
        pieces = [EXAMPLE[i:i + 1] for i in range(len(EXAMPLE))]
        for settings in SETTINGS:
            with self.subTest(settings=settings):
                self.assertEqual(streamed(EXAMPLE, pieces, **settings),
                                 zem.convert(EXAMPLE, **settings))

    def test_converters_on_threads_are_independent(self):
        # Each thread streams its own article with its own settings at the
        # same time as the others.
        jobs = [(article, SETTINGS[n % len(SETTINGS)]) for n, article in enumerate(ARTICLES[:8])]
        expected = [zem.convert(article, **settings) for article, settings in jobs]
        results = [None] * len(jobs)

        def run(index):
            article, settings = jobs[index]
            pieces = random_pieces(article, random.Random(index), largest=64)
            results[index] = streamed(article, pieces, sink=True, **settings)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, expected)


class FragmentTest(unittest.TestCase):
    def test_the_page_is_head_fragment_foot(self):
        # The head and the foot depend on the settings only: cut them out of
        # the page of an article whose markup cannot occur in them, then
        # every article's page is that head, its fragment and that foot.
        marker = b"Qz9 [b]marker[/b]\nsecond line"
        for settings in SETTINGS:
            page = zem.convert(marker, **settings)
            fragment = zem.convert(marker, fragment=True, **settings)
            start = page.index(fragment)
            head, foot = page[:start], page[start + len(fragment):]
            self.assertIn(b"<html>", head)
            self.assertIn(b"</html>", foot)
            for number, article in enumerate(ARTICLES):
                with self.subTest(settings=settings, article=number):
                    fragment = zem.convert(article, fragment=True, **settings)
                    # The written markup's foot ends the last paragraph when
                    # the fragment has none: an article of no line.
                    no_line = not settings.get("safe", True) and not article.split(b"\x1a")[0]
                    self.assertEqual(zem.convert(article, **settings),
                                     head + (b"</p>\r\n" if no_line else b"") + fragment + foot)


class AddressesTest(unittest.TestCase):
    POST = ("[url]http://old.invalid/t/1[/url] [url=http://e.invalid/]e[/url] "
            "[email]a@b.invalid[/email] [img]http://img.invalid/p.png[/img]\n")

    def test_the_hook_sees_each_address_and_keeps_replaces_or_drops_it(self):
        def rewrite(kind, address):
            seen.append((kind, address))
            if address.startswith("http://old.invalid/"):
                return "/thread/" + address.rsplit("/", 1)[1]
            if kind == "picture":
                return "https://proxy.invalid/?u=" + address
            if kind == "mail":
                return None
            return address

        for safe in (True, False):
            with self.subTest(safe=safe):
                seen = []
                out = zem.convert(self.POST, fragment=True, safe=safe, link_rel="", rewrite=rewrite)
                self.assertEqual(seen, [("link", "http://old.invalid/t/1"),
                                        ("link", "http://e.invalid/"), ("mail", "a@b.invalid"),
                                        ("picture", "http://img.invalid/p.png")])
                self.assertEqual(out, '<p><a href="/thread/1">http://old.invalid/t/1</a>;\r\n'
                                      ' <a href="http://e.invalid/">e</a>\r\n [email]a@b.invalid[/email]'
                                      ' <img src="https://proxy.invalid/?u=http://img.invalid/p.png"'
                                      ' /><br />\r\n</p>\r\n')

    def test_a_replacement_that_is_not_allowed_leaves_the_tag_as_text(self):
        for replacement in ("javascript:alert(1)", " JavaScript:x", "java\tscript:x", "data:x",
                            "//other.invalid/", "a\x01b", b"\xff"):
            for safe in (True, False):
                with self.subTest(replacement=replacement, safe=safe):
                    out = zem.convert(b"[url]http://e.invalid/[/url] [img]p.png[/img]\n",
                                      fragment=True, safe=safe,
                                      rewrite=lambda kind, address, r=replacement: r)
                    self.assertEqual(out, b"<p>[url]http://e.invalid/[/url] [img]p.png[/img]"
                                          b"\r\n</p>\r\n")
                    # A link's opening stays text; its closer is what the
                    # mode makes of a closer with no link open.
                    out = zem.convert(b"[url=http://e.invalid/]e[/url]\n", fragment=True,
                                      safe=safe, rewrite=lambda kind, address, r=replacement: r)
                    self.assertEqual(out, b"<p>[url=http://e.invalid/]e"
                                          + (b"[/url]" if safe else b"</a>\r\n") + b"\r\n</p>\r\n")

    def test_a_replacement_is_written_escaped(self):
        out = zem.convert("[url]a[/url]\n", fragment=True, safe=False,
                          rewrite=lambda kind, address: 'b"><script>')
        self.assertEqual(out, '<p><a href="b&quot;&gt;&lt;script&gt;">a</a>;\r\n\r\n</p>\r\n')

    def test_the_hooks_exception_comes_out_of_the_call(self):
        def rewrite(kind, address):
            raise KeyError(address)

        with self.assertRaises(KeyError):
            zem.convert("[url]a[/url]\n", rewrite=rewrite)
        converter = zem.Converter(fragment=True, rewrite=rewrite)
        converter.feed("no link\n")
        with self.assertRaises(KeyError):
            converter.feed("[img]b[/img]\n")
        # The address was dropped, and the conversion goes on.
        self.assertEqual(converter.finish(), b"<p>no link\r\n[img]b[/img]\r\n</p>\r\n")

    def test_links_to_other_sites_get_the_rel_and_target(self):
        article = "[url=https://e.invalid/]e[/url] [url=/own]o[/url] [url=mailto:a@b.invalid]m[/url]"
        cases = [(dict(), ' rel="nofollow ugc">'), (dict(link_rel=""), ">"),
                 (dict(link_rel="me"), ' rel="me">'), (dict(safe=False), ">"),
                 (dict(link_target="_BLANK"), ' rel="nofollow ugc noopener" target="_BLANK">'),
                 (dict(link_rel="noopener", link_target="_blank"),
                  ' rel="noopener" target="_blank">')]
        for settings, attributes in cases:
            with self.subTest(settings):
                out = zem.convert(article, fragment=True, **settings)
                self.assertIn('<a href="https://e.invalid/"' + attributes + "e</a>", out)
                self.assertIn('<a href="/own">o</a>', out)
                self.assertIn('<a href="mailto:a@b.invalid">m</a>', out)

    def test_the_kit_comes_from_its_address(self):
        page = zem.convert(":) >:(", emoticons=True, assets="https://cdn.invalid/zem")
        self.assertIn('href="https://cdn.invalid/zem/zem.css"', page)
        self.assertIn('href="https://cdn.invalid/zem/images/favicon.ico"', page)
        self.assertIn('<img src="https://cdn.invalid/zem/emoticons/smiley.gif" alt=":)" /> '
                      '<img src="https://cdn.invalid/zem/emoticons/angry.gif" alt="&gt;:(" />', page)
        page = zem.convert(":)", emoticons=True, assets='/a"b/', safe=False)
        self.assertIn('<img src="/a"b/emoticons/smiley.gif" rel=":)" />', page)
        self.assertIn('href="/a&quot;b/zem.css"',
                      zem.convert(":)", emoticons=True, assets='/a"b/'))

    def test_settings_of_the_wrong_kind_are_type_errors(self):
        for settings in (dict(assets=1), dict(link_rel=0), dict(link_target=None),
                         dict(rewrite="no")):
            with self.subTest(settings):
                with self.assertRaises(TypeError):
                    zem.convert("a", **settings)


class InputEscapedTest(unittest.TestCase):
    def test_a_stored_article_gives_the_page_of_the_typed_text(self):
        # Stored as the engines store it: typed markup, a typed entity (which
        # stays the text "&lt;"), quotes in a tag's value.
        typed = b"<i>x</i> &lt; [quote=\"Ann's\"]q[/quote] a&b\r\n:)"
        stored = (typed.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")
                  .replace(b'"', b"&quot;").replace(b"'", b"&#39;"))
        for safe in (True, False):
            with self.subTest(safe=safe):
                expected = zem.convert(typed, safe=safe, emoticons=True)
                self.assertEqual(zem.convert(stored, safe=safe, emoticons=True,
                                             input_escaped=True), expected)
                pieces = [stored[i:i + 1] for i in range(len(stored))]
                self.assertEqual(streamed(stored, pieces, safe=safe, emoticons=True,
                                          input_escaped=True), expected)
        self.assertNotEqual(zem.convert(stored, safe=False), zem.convert(typed, safe=False))


class NoTitleTest(unittest.TestCase):
    def test_the_page_has_no_title_lines_and_is_otherwise_the_same(self):
        for safe in (True, False):
            with self.subTest(safe=safe):
                titled = zem.convert(EXAMPLE, safe=safe)
                expected = titled.replace(b"<title></title>\r\n", b"", 1).replace(
                    b"<h1></h1>\r\n", b"", 1)
                self.assertNotEqual(expected, titled)
                self.assertEqual(zem.convert(EXAMPLE, safe=safe, no_title=True, title="T"),
                                 expected)


class TextTest(unittest.TestCase):
    def test_the_example_as_text_whole_and_streamed(self):
        rng = random.Random(5)
        for safe, name in ((True, "article.text.txt"), (False, "article.unsafe.text.txt")):
            expected = (PROJECT / "examples" / name).read_bytes()
            settings = dict(emoticons=True, safe=safe, text=True, title="not in the text")
            with self.subTest(safe=safe):
                self.assertEqual(zem.convert(EXAMPLE, **settings), expected)
                self.assertEqual(zem.convert(EXAMPLE.decode("utf-8"), **settings),
                                 expected.decode("utf-8"))
                self.assertEqual(streamed(EXAMPLE, random_pieces(EXAMPLE, rng, 50), sink=True,
                                          **settings), expected)

    def test_text_is_a_switch(self):
        with self.assertRaises(TypeError):
            zem.convert("x", text=1)


class ErrorTest(unittest.TestCase):
    def test_a_failing_sink_stops_the_conversion(self):
        calls = []

        def sink(piece):
            calls.append(piece)
            raise ValueError("disk full")

        converter = zem.Converter(sink=sink, title="t")
        with self.assertRaises(zem.Error) as raised:
            for piece in random_pieces(EXAMPLE * 20, random.Random(3), largest=500):
                converter.feed(piece)
            converter.finish()
        self.assertEqual(raised.exception.status, 3)
        self.assertEqual(str(raised.exception), "the sink refused the page")
        self.assertIsInstance(raised.exception.__cause__, ValueError)
        self.assertEqual(len(calls), 1)
        # The converter has failed for good, and says why again.
        for step in (lambda: converter.feed(b"more"), converter.finish):
            with self.assertRaises(zem.Error) as again:
                step()
            self.assertEqual(again.exception.status, 3)
        self.assertEqual(len(calls), 1)

    def test_a_finished_converter_takes_nothing_more(self):
        converter = zem.Converter()
        converter.feed(b"text")
        self.assertTrue(converter.finish())
        with self.assertRaises(zem.Error) as raised:
            converter.feed(b"more")
        self.assertEqual(str(raised.exception), "the converter has finished")


def tags_files_are_read():
    try:
        zem.Dialect("classic", "[zz]\t<hr>\n")
        return True
    except zem.DialectError:
        return False


def dialects_list_their_tags():
    try:
        zem.convert(b"x", allow="b")
        return True
    except zem.Error:
        return False


class DialectTest(unittest.TestCase):
    ARTICLE = b"[b]bold[/b] and [i]italic[/i] <raw>\n[h]head[/h]\n"

    def test_classic_by_name_or_object_reads_as_the_default(self):
        for safe in (True, False):
            expected = zem.convert(self.ARTICLE, safe=safe)
            for dialect in ("classic", zem.Dialect(), zem.Dialect("classic", b"")):
                with self.subTest(safe=safe, dialect=dialect):
                    self.assertEqual(zem.convert(self.ARTICLE, safe=safe, dialect=dialect),
                                     expected)
                    converter = zem.Converter(safe=safe, dialect=dialect)
                    converter.feed(self.ARTICLE)
                    self.assertEqual(converter.finish(), expected)

    def test_a_name_that_is_no_dialect_raises_the_reason(self):
        for name in ("nosuch", "Classic"):
            with self.assertRaises(zem.DialectError) as raised:
                zem.Dialect(name)
            self.assertEqual(raised.exception.status, 6)
            self.assertEqual((raised.exception.line, raised.exception.reason),
                             (0, f'there is no dialect named "{name}"'))
            self.assertEqual(str(raised.exception), f'there is no dialect named "{name}"')
            with self.assertRaises(zem.DialectError):
                zem.convert(b"x", dialect=name)
        self.assertIsInstance(raised.exception, zem.Error)

    def test_arguments_of_the_wrong_kind_are_type_errors(self):
        for call in (lambda: zem.Dialect(b"classic"), lambda: zem.Dialect("classic", 3),
                     lambda: zem.convert(b"x", dialect=3), lambda: zem.convert(b"x", allow=3),
                     lambda: zem.Converter(dialect=object())):
            with self.assertRaises(TypeError):
                call()

    def test_a_dialect_is_shared_by_converters_on_threads_and_outlives_its_object(self):
        tags = "[h]{TEXT}[/h]\t<strong>{TEXT}</strong>\n" if tags_files_are_read() else ""
        dialect = zem.Dialect("classic", tags)
        article = self.ARTICLE * 300
        expected = zem.convert(article, dialect=dialect)
        converter = zem.Converter(dialect=dialect)
        del dialect  # the converter holds the library's own reference
        converter.feed(article)
        self.assertEqual(converter.finish(), expected)
        shared = zem.Dialect("classic", tags)
        pages = [None] * 8

        def run(index):
            pages[index] = zem.convert(article, dialect=shared)

        threads = [threading.Thread(target=run, args=(index,)) for index in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(pages, [expected] * 8)

    def test_tags_of_a_tags_file_are_converted_and_a_refused_line_named(self):
        if not tags_files_are_read():
            self.skipTest("the engine reads no tags files yet")
        dialect = zem.Dialect("classic", "# site\r\n[h]{TEXT}[/h]\t<strong class=\"h\">{TEXT}</strong>")
        self.assertIn(b'<strong class="h">head</strong>',
                      zem.convert(self.ARTICLE, fragment=True, dialect=dialect))
        with self.assertRaises(zem.DialectError) as raised:
            zem.Dialect("classic", b"[h]{TEXT}[/h]\t<b>{TEXT}</b>\n[x]\t<script></script>\n")
        self.assertEqual(raised.exception.line, 2)
        self.assertEqual(raised.exception.reason,
                         "the replacement writes <script>, which could run script or load a "
                         "document")
        self.assertEqual(str(raised.exception), "line 2: " + raised.exception.reason)

    def test_allowed_tags_leave_the_others_as_text(self):
        if not dialects_list_their_tags():
            self.skipTest("the engine lists no dialect's tags yet")
        full = zem.convert(self.ARTICLE, fragment=True)
        self.assertEqual(zem.convert(self.ARTICLE, fragment=True, allow="B, i"), full)
        self.assertEqual(zem.convert(self.ARTICLE, fragment=True, allow=["b", "I"]), full)
        only = zem.convert(self.ARTICLE, fragment=True, allow=("i",))
        self.assertIn(b"[b]bold[/b]", only)
        for allow in ("b,nosuch", ",b", ["b", ""], ["b,i"]):
            with self.subTest(allow=allow):
                with self.assertRaises(zem.Error) as raised:
                    zem.convert(self.ARTICLE, allow=allow)
                self.assertEqual(raised.exception.status, 1)


if __name__ == "__main__":
    unittest.main()


class RepairsTest(unittest.TestCase):
    def test_repairs_go_into_a_list_or_to_a_callable_as_zem_repair(self):
        collected = []
        page = zem.convert(b"x[/b]\n[i]y", repairs=collected)
        self.assertEqual(page, zem.convert(b"x[/b]\n[i]y"))
        self.assertEqual(collected, [
            zem.Repair("stray-closer", 1, 2, "[/b] closes nothing: left as text"),
            zem.Repair("closed-at-article-end", 2, 1,
                       "[i] is not closed: closed at the end of the article"),
        ])
        self.assertEqual((collected[0].kind, collected[0].line, collected[0].column),
                         ("stray-closer", 1, 2))
        kinds = []
        converter = zem.Converter(repairs=lambda repair: kinds.append(repair.kind))
        converter.feed(b"[quote][b]q")
        converter.feed(b"[/quote]\n")
        converter.finish()
        self.assertEqual(kinds, ["closed-others-first"])

    def test_a_post_without_a_repair_reports_nothing(self):
        collected = []
        zem.convert(EXAMPLE, repairs=collected)
        self.assertEqual(collected, [])

    def test_what_the_callable_raises_comes_out_of_the_call(self):
        def refuse(_repair):
            raise LookupError("no")
        with self.assertRaises(zem.Error) as raised:
            zem.convert(b"[/b]", repairs=refuse)
        self.assertIsInstance(raised.exception.__cause__, LookupError)
        converter = zem.Converter(repairs=refuse)
        with self.assertRaises(zem.Error):
            converter.feed(b"[/b]\n")
        converter.close()
        with self.assertRaises(TypeError):
            zem.convert(b"x", repairs=3)
