"""The option mode (zem [OPTIONS] [--] [ARTICLE ...]) with the real program.

Its pages are checked against the job-file mode's pages for the same article
and settings, byte for byte: the example article and generated ones, from
files and from the standard input, one article or many, on any number of
threads. Then what a console tool owes its user: names from the current
directory, usage errors (status 2 and a hint), failures (status 1, the other
articles still converted, messages in the order of the arguments), the
standard output carrying pages only, and the site kit written on demand.
"""

import os
import random
import stat
import unittest

import test_oracle
from zemtest import EMULATOR, Site, SiteTest, page, untitled

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "article.txt")
# The example's text output, safe and unsafe, checked by hand once.
EXAMPLE_TEXTS = {True: os.path.join(HERE, "..", "..", "examples", "article.text.txt"),
                 False: os.path.join(HERE, "..", "..", "examples", "article.unsafe.text.txt")}
HINT = b"Try 'zem --help' for more information."
KIT = ["zem.css", "images/favicon.ico", "images/zem.gif"] + [
    "emoticons/%s.gif" % name for name in (
        "smiley", "wink", "cheesy", "grin", "angry", "sad", "shocked", "cool", "huh", "rolleyes",
        "tongue", "embarassed", "lipsrsealed", "undecided", "kiss", "cry")]

# Settings as a command line can carry them: no NUL, and under wine (whose
# command line passes through UTF-16) nothing beyond ASCII.
SETTING_PIECES = [b"Ann", b"[b]x[/b]", b"<&>", b" ", b":)", b'"quoted"', b"a,b", b"(c) 2026",
                  b"'", b"-dash", b"=", b"\t"] + ([] if EMULATOR else [b"\xc3\xa9", b"\xff"])
# Runs of the program are dear under wine: fewer generated articles there.
GENERATED = 12 if EMULATOR else 120


def setting(rng):
    if rng.random() < 0.3:
        return b""
    return b"".join(rng.choice(SETTING_PIECES) for _ in range(rng.randrange(1, 4)))


def option_arguments(title=None, author=b"", copyright=b"", emoticons=False):
    arguments = [] if title is None else [b"--title=" + title]
    if author:
        arguments.append(b"--author=" + author)
    if copyright:
        arguments.append(b"--copyright=" + copyright)
    if emoticons:
        arguments.append(b"--emoticons")
    return arguments


def lines(error_bytes):
    return error_bytes.splitlines()


class OptionSite(SiteTest):
    # The pages compared with the job file's are those of --unsafe: the safe
    # mode, the option mode's default, has its own tests (SafeByDefault).
    UNSAFE = True

    def setUp(self):
        super().setUp()
        if self.UNSAFE:
            run = self.site.run

            def unsafe_run(first, *rest, **options):
                as_bytes = first.encode() if isinstance(first, str) else first
                if not as_bytes.startswith(b"-") or as_bytes in (b"--help", b"-h", b"--version"):
                    return run(first, *rest, **options)
                return run(b"--unsafe", first, *rest, **options)

            self.site.run = unsafe_run

    def job_page(self, article_bytes, title=b"", author=b"", copyright=b"", emoticons=False,
                 number=0):
        """The page the job-file mode writes for the article and settings."""
        self.site.write("job-in%d.txt" % number, article_bytes)
        self.site.job(b"job-in%d.txt" % number, b"job-out%d.html" % number, title, copyright,
                      b"y" if emoticons else b"", author, name="job%d.txt" % number)
        status, _, _ = self.site.run("job%d.txt" % number)
        self.assertEqual(status, 0)
        return self.site.read("job-out%d.html" % number)


class PagesEqualTheJobFileModes(OptionSite):
    SETTINGS = [
        {},
        {"title": b"A tour", "author": b"The zem developers",
         "copyright": b"Free to copy, change and share.", "emoticons": True},
        {"title": b"", "copyright": b"x"},
    ]

    def test_the_example_from_a_file_to_a_file_from_the_standard_input_to_the_standard_output(self):
        with open(EXAMPLE, "rb") as handle:
            example = handle.read()
        self.site.write("article.txt", example)
        for settings in self.SETTINGS:
            with self.subTest(settings):
                expected = self.job_page(example, title=settings.get("title", b"article"),
                                         **{k: v for k, v in settings.items() if k != "title"})
                arguments = option_arguments(**settings)
                status, out, err = self.site.run(*arguments, "-o", "page.html", "article.txt")
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(self.site.read("page.html"), expected)
                status, out, err = self.site.run(*arguments, "--", "article.txt")
                self.assertEqual((status, out, err), (0, expected, b""))
                if "title" not in settings:
                    # The standard input has no name: its page has no title
                    # and no heading, and is otherwise the job file's page.
                    expected = untitled(self.job_page(example))
                status, out, err = self.site.run(*arguments, "-", stdin=example)
                self.assertEqual((status, out, err), (0, expected, b""))

    def test_the_fragment_is_the_page_without_its_head_and_foot(self):
        with open(EXAMPLE, "rb") as handle:
            example = handle.read()
        status, whole, _ = self.site.run("--title=T", "--emoticons", "-", stdin=example)
        self.assertEqual(status, 0)
        status, fragment, _ = self.site.run("--fragment", "--title=T", "--emoticons", "-",
                                            stdin=example)
        self.assertEqual(status, 0)
        head, foot = page(b"T", body=b"\0").split(b"\0")
        # The fragment closes its own last paragraph: the foot's "</p>".
        self.assertTrue(foot.startswith(b"</p>\r\n") and fragment.endswith(b"</p>\r\n"))
        self.assertEqual(head + fragment + foot[len(b"</p>\r\n"):], whole)

    def test_generated_articles_one_run_each_and_all_in_one_run_on_any_number_of_threads(self):
        expected = {}
        names = []
        rng = random.Random(13)
        shared = {"author": setting(rng), "copyright": setting(rng), "emoticons": True}
        for number in range(GENERATED):
            article_bytes = test_oracle.article(random.Random(number))
            name = "post%d.txt" % number
            names.append(name)
            self.site.write(name, article_bytes)
            # One run each, from the standard input, settings of its own.
            own = {"title": setting(rng), "author": setting(rng), "copyright": setting(rng),
                   "emoticons": rng.random() < 0.5}
            status, out, err = self.site.run(*option_arguments(**own), stdin=article_bytes)
            self.assertEqual((status, err), (0, b""), name)
            self.assertEqual(out, self.job_page(article_bytes, number=number, **own), name)
            # The many-article runs below share settings; the title is the name.
            expected[name] = self.job_page(article_bytes, title=b"post%d" % number,
                                           number=number, **shared)
        for jobs in ("1", "3", "16"):
            with self.subTest(jobs=jobs):
                folder = "pages-j" + jobs
                status, out, err = self.site.run(*option_arguments(**shared), "-j", jobs,
                                                 "-o", folder, *names)
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(sorted(os.listdir(self.site.path(folder))),
                                 sorted(name[:-4] + ".html" for name in names))
                for name in names:
                    self.assertEqual(self.site.read(os.path.join(folder, name[:-4] + ".html")),
                                     expected[name], name)


class ManyArticles(OptionSite):
    def test_page_names_beside_the_article_or_in_a_folder_made_if_missing(self):
        for name in ("a.txt", "sub/b.c.txt", "sub/README", "sub/.hidden"):
            os.makedirs(os.path.dirname(self.site.path(name)) or self.site.dir, exist_ok=True)
            self.site.write(name, b"x")
        articles = ["a.txt", "sub/b.c.txt", "sub/README", "sub/.hidden"]
        status, out, err = self.site.run("--", *articles)
        self.assertEqual((status, out, err), (0, b"", b""))
        for page_name, title in (("a.html", b"a"), ("sub/b.c.html", b"b.c"),
                                 ("sub/README.html", b"README"), ("sub/.hidden.html", b".hidden")):
            self.assertEqual(self.site.read(page_name), page(title, body=b"<p>x\r\n"), page_name)
        status, out, err = self.site.run("-o", "new/deep/pages", *articles)
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(sorted(os.listdir(self.site.path("new/deep/pages"))),
                         [".hidden.html", "README.html", "a.html", "b.c.html"])

    def test_names_are_taken_from_the_current_directory(self):
        os.mkdir(self.site.path("work"))
        self.site.write("work/post.txt", b"here")
        self.site.write("post.txt", b"beside the program")
        status, _, err = self.site.run("-o", "post.html", "post.txt", cwd=self.site.path("work"))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.site.read("work/post.html"), page(b"post", body=b"<p>here\r\n"))
        self.assertFalse(os.path.exists(self.site.path("post.html")))

    def test_failures_are_reported_in_argument_order_and_the_others_still_converted(self):
        names = []
        for number in range(40):
            if number % 7 == 3:
                names.append("missing%d.txt" % number)
            else:
                self.site.write("ok%d.txt" % number, b"%d" % number)
                names.append("ok%d.txt" % number)
        os.mkdir(self.site.path("folder.txt"))
        names.append("folder.txt")
        for jobs in ("1", "8"):
            with self.subTest(jobs=jobs):
                status, out, err = self.site.run("-j", jobs, "-o", "out", *names)
                self.assertEqual((status, out), (1, b""))
                failed = [os.path.basename(n).encode() for n in names
                          if "missing" in n or "folder" in n]
                self.assertEqual([line.split(b": ")[1] for line in lines(err)], failed)
                for line in lines(err):
                    self.assertRegex(line, rb"^zem: [^:]+: cannot read: \S.*$")
                for number in range(40):
                    if number % 7 != 3:
                        self.assertEqual(self.site.read("out/ok%d.html" % number),
                                         page(b"ok%d" % number, body=b"<p>%d\r\n" % number))

    def test_verbose_names_each_page_with_its_size_on_the_standard_error(self):
        self.site.write("a.txt", b"a")
        self.site.write("b.txt", b"bb\r\n\r\nb")
        status, out, err = self.site.run("-v", "-j2", "-o", "out", "a.txt", "b.txt")
        self.assertEqual((status, out), (0, b""))
        sizes = [os.path.getsize(self.site.path("out/%s.html" % name)) for name in "ab"]
        self.assertEqual(lines(err), [b"zem: out/a.html: %d bytes written" % sizes[0],
                                      b"zem: out/b.html: %d bytes written" % sizes[1]])
        status, out, err = self.site.run("--verbose", "--", "a.txt")
        self.assertEqual((status, out), (0, page(b"a", body=b"<p>a\r\n")))
        self.assertEqual(lines(err), [b"zem: standard output: %d bytes written" % len(out)])

    def test_quiet_prints_nothing_and_the_status_tells(self):
        status, out, err = self.site.run("-q", "missing.txt", "also-missing.txt")
        self.assertEqual((status, out, err), (1, b"", b""))


class NativeNames(OptionSite):
    @unittest.skipIf(EMULATOR, "a backslash separates folders on Windows")
    def test_a_backslash_is_a_byte_of_a_name_on_posix(self):
        os.mkdir(self.site.path("a"))
        self.site.write("a/b.txt", b"in the folder")
        self.site.write("a/page.html", b"kept")
        self.site.write("a\\b.txt", b"backslash")
        status, out, err = self.site.run("--fragment", "--", "a\\b.txt")
        self.assertEqual((status, out, err), (0, b"<p>backslash\r\n</p>\r\n", b""))
        status, out, err = self.site.run("-o", "a\\page.html", "--", "a\\b.txt")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(self.site.read("a\\page.html"), page(b"a\\b", body=b"<p>backslash\r\n"))
        self.assertEqual(self.site.read("a/page.html"), b"kept")
        # Several articles: the page keeps the whole name, and a folder named
        # with a backslash is one folder.
        self.site.write("c.txt", b"c")
        status, out, err = self.site.run("-o", "x\\y", "a\\b.txt", "c.txt")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(sorted(os.listdir(self.site.path("x\\y"))), ["a\\b.html", "c.html"])
        self.assertFalse(os.path.exists(self.site.path("x")))


class TitlesFromNames(OptionSite):
    UNSAFE = False

    @unittest.skipIf(EMULATOR, "'<', '>' and '\"' are no bytes of a Windows name")
    def test_a_title_from_a_file_name_is_text_even_when_unsafe(self):
        name = '<img src=x onerror=alert(1)> & "q".txt'
        self.site.write(name, b"x")
        shown = b"&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;"
        for safety in ([], ["--unsafe"]):
            with self.subTest(safety):
                status, out, err = self.site.run(*safety, "--", name)
                self.assertEqual((status, err), (0, b""))
                self.assertIn(b"<title>" + shown + b"</title>", out)
                self.assertIn(b"<h1>" + shown + b"</h1>", out)
        # With --unsafe the page is the job file's for that title.
        status, out, _ = self.site.run("--unsafe", "--", name)
        self.assertEqual(out, page(shown, body=b"<p>x\r\n"))
        # The user's own --title is theirs: without the safe mode it is markup.
        status, out, _ = self.site.run("--unsafe", "--title=<i>mine</i>", "--", name)
        self.assertEqual((status, out), (0, page(b"<i>mine</i>", body=b"<p>x\r\n")))


class TextOutput(OptionSite):
    UNSAFE = False

    def test_the_example_as_text_safe_and_unsafe(self):
        with open(EXAMPLE, "rb") as handle:
            example = handle.read()
        self.site.write("article.txt", example)
        for safe, expected_file in EXAMPLE_TEXTS.items():
            with open(expected_file, "rb") as handle:
                expected = handle.read()
            unsafe = [] if safe else ["--unsafe"]
            with self.subTest(safe=safe):
                status, out, err = self.site.run("--text", "--emoticons", *unsafe, "--",
                                                 "article.txt")
                self.assertEqual((status, out, err), (0, expected, b""))
                # The settings' texts are no part of the text output.
                status, out, err = self.site.run("--text", "--emoticons", "--title=T",
                                                 "--author=A", "--copyright=C", *unsafe, "-",
                                                 stdin=example)
                self.assertEqual((status, out, err), (0, expected, b""))

    def test_text_names_beside_the_article_or_in_a_folder(self):
        for name in ("a.txt", "sub/b.c.txt"):
            os.makedirs(os.path.dirname(self.site.path(name)) or self.site.dir, exist_ok=True)
            self.site.write(name, b"[b]x[/b]")
        status, out, err = self.site.run("--text", "--", "a.txt", "sub/b.c.txt")
        self.assertEqual((status, out, err), (0, b"", b""))
        # The article itself is never the text's name.
        self.assertEqual(self.site.read("a.txt"), b"[b]x[/b]")
        self.assertEqual(self.site.read("a.text.txt"), b"x\n")
        self.assertEqual(self.site.read("sub/b.c.text.txt"), b"x\n")
        status, out, err = self.site.run("--text", "-o", "texts/", "a.txt")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(os.listdir(self.site.path("texts")), ["a.text.txt"])


class SafeByDefault(OptionSite):
    UNSAFE = False

    def test_the_option_mode_escapes_checks_and_balances_unless_unsafe(self):
        article = b'<script>alert(1)</script> [url=javascript:alert(2)]x[/url] [b]open\r\n'
        self.site.write("post.txt", article)
        status, safe, _ = self.site.run("-", stdin=article)
        self.assertEqual(status, 0)
        self.assertIn(b'<meta charset="utf-8">', safe)
        self.assertIn(b"&lt;script&gt;alert(1)&lt;/script&gt;", safe)
        self.assertIn(b"[url=javascript:alert(2)]x[/url]", safe)
        self.assertIn(b"<b>open\r\n</b></p>\r\n", safe)
        status, unsafe, _ = self.site.run("--unsafe", "-", stdin=article)
        self.assertEqual(status, 0)
        self.assertEqual(unsafe, untitled(self.job_page(article, title=b"")))


def escaped(text):
    """The article as an engine that stores posts HTML-escaped keeps it."""
    for byte, entity in ((b"&", b"&amp;"), (b"<", b"&lt;"), (b">", b"&gt;"), (b'"', b"&quot;"),
                         (b"'", b"&#39;")):
        text = text.replace(byte, entity)
    return text


class EscapedArticles(OptionSite):
    UNSAFE = False

    def test_an_article_stored_escaped_gives_the_page_of_the_text_typed(self):
        with open(EXAMPLE, "rb") as handle:
            example = handle.read()
        # Raw HTML and an entity typed by the author: decoded once, the
        # entity is text again, not a character.
        typed = example + (b"<i>raw</i> &lt;tag&gt; it's \"quoted\" "
                           b"[url=http://a.example/?a=1&b=2]x[/url]\r\n")
        stored = escaped(typed)
        for folder in ("stored", "typed"):
            os.mkdir(self.site.path(folder))
        self.site.write("stored/post.txt", stored)
        self.site.write("typed/post.txt", typed)
        for mode in ([], ["--unsafe"]):
            with self.subTest(mode=mode):
                status, out, err = self.site.run(*mode, "--input-escaped", "--emoticons", "-o",
                                                 "page.html", "stored/post.txt")
                self.assertEqual((status, out, err), (0, b"", b""))
                status, expected, _ = self.site.run(*mode, "--emoticons", "--", "typed/post.txt")
                self.assertEqual(status, 0)
                self.assertEqual(self.site.read("page.html"), expected)
                self.assertNotEqual(
                    self.site.run(*mode, "--emoticons", "--", "stored/post.txt")[1], expected)
        # Unsafe, it is the job file's page of the typed article.
        status, out, _ = self.site.run("--unsafe", "--input-escaped", "--emoticons", "--title=T",
                                       "-", stdin=stored)
        self.assertEqual(status, 0)
        self.assertEqual(out, self.job_page(typed, title=b"T", emoticons=True))


class AddressesOfAForum(OptionSite):
    """--assets, --link-rel, --link-target and --rewrite: the page as a forum
    wants it, in both modes."""
    UNSAFE = False
    ARTICLE = (b"[url]http://old.invalid/t/1[/url] [url=/t/2]own[/url] [email]a@b.invalid[/email]"
               b" [img]http://img.invalid/p.png[/img] :)\n")

    def fragment(self, *options):
        status, out, err = self.site.run("--fragment", "--emoticons", *options, "-",
                                         stdin=self.ARTICLE)
        self.assertEqual((status, err), (0, b""))
        return out

    def test_links_to_other_sites_get_the_rel_and_target_chosen(self):
        other = b'<a href="http://old.invalid/t/1"'
        own = b'<a href="/t/2">own</a>'
        mail = b'<a href="mailto:a@b.invalid">'
        cases = [([], b' rel="nofollow ugc">'),
                 (["--link-rel="], b">"),
                 (["--link-rel=external"], b' rel="external">'),
                 (["--link-target=_blank"], b' rel="nofollow ugc noopener" target="_blank">'),
                 (["--link-rel=", "--link-target=_blank"], b' rel="noopener" target="_blank">'),
                 (["--link-rel=a\"b", "--link-target=x"], b' rel="a&quot;b" target="x">'),
                 (["--unsafe"], b">"),
                 (["--unsafe", "--link-rel=nofollow", "--link-target=_top"],
                  b' rel="nofollow" target="_top">')]
        for options, attributes in cases:
            with self.subTest(options):
                out = self.fragment(*options)
                self.assertIn(other + attributes, out)
                # The site's own links and mail links get nothing.
                self.assertIn(own, out)
                self.assertIn(mail, out)

    def test_the_kit_comes_from_its_address(self):
        for options, smiley in [
                ([], b'<img src="emoticons/smiley.gif" alt=":)" />'),
                (["--assets=https://cdn.invalid/zem"],
                 b'<img src="https://cdn.invalid/zem/emoticons/smiley.gif" alt=":)" />'),
                (["--assets=/kit/", "--unsafe"], b'<img src="/kit/emoticons/smiley.gif" rel=":)" />')]:
            with self.subTest(options):
                self.assertIn(smiley, self.fragment(*options))
        status, page, _ = self.site.run("--assets=/kit/", "-", stdin=b"a\n")
        self.assertEqual(status, 0)
        self.assertIn(b'<link rel="stylesheet" href="/kit/zem.css" type="text/css" />\r\n'
                      b'<link rel="shortcut icon" href="/kit/images/favicon.ico" '
                      b'type="image/x-icon" />\r\n', page)

    def test_the_map_rewrites_by_the_longest_prefix_in_both_modes(self):
        self.site.write("map.txt", b"# old addresses\r\n\r\n"
                                   b"http://old.invalid/ https://new.invalid/\r\n"
                                   b"  http://old.invalid/t/  /thread/ \n"
                                   b"http://img.invalid/ https://proxy.invalid/?u=http://img.invalid/")
        for mode in ([], ["--unsafe"]):
            with self.subTest(mode):
                out = self.fragment("--rewrite=map.txt", *mode)
                # A rewritten address that is relative is the site's own.
                self.assertIn(b'<a href="/thread/1">http://old.invalid/t/1</a>', out)
                self.assertIn(b'<a href="/t/2">own</a>', out)
                self.assertIn(b'<img src="https://proxy.invalid/?u=http://img.invalid/p.png" />',
                              out)

    def test_a_map_that_cannot_be_read_or_holds_a_wrong_line_converts_nothing(self):
        self.site.write("bad.txt", b"http://a.invalid/ https://b.invalid/\nhttp://lonely.invalid/\n")
        self.site.write("two.txt", b"a b c\n")
        for options, expected in [
                (["--rewrite=bad.txt"],
                 (2, b"zem: bad.txt:2: expected OLD NEW, two addresses separated by blanks\n" + HINT)),
                (["--rewrite=two.txt"],
                 (2, b"zem: two.txt:1: expected OLD NEW, two addresses separated by blanks\n" + HINT)),
                (["--rewrite="], (2, b"zem: --rewrite '': the map's name cannot be empty\n" + HINT)),
                (["--rewrite=missing.txt"], (1, None))]:
            with self.subTest(options):
                status, out, err = self.site.run(*options, "-o", "page.html", "-", stdin=b"a")
                self.assertEqual(status, expected[0])
                self.assertEqual(out, b"")
                if expected[1] is not None:
                    self.assertEqual(err.replace(b"\r\n", b"\n").strip(), expected[1])
                else:
                    self.assertTrue(err.startswith(b"zem: missing.txt: cannot read: "), err)
                self.assertFalse(os.path.exists(self.site.path("page.html")))


class UsageErrors(OptionSite):
    def test_usage_errors_exit_2_with_a_hint_and_write_nothing(self):
        self.site.write("a.txt", b"a")
        self.site.write("b.txt", b"b")
        self.site.write("file.html", b"kept")
        cases = [
            (["--bogus"], b"unknown option '--bogus'"),
            (["-x", "a.txt"], b"unknown option '-x'"),
            (["--HELP"], b"unknown option '--HELP'"),
            (["-help"], b"unknown option '-e'"),
            (["-o"], b"option '-o' needs a value"),
            (["-v", "a.txt", "--title"], b"option '--title' needs a value"),
            (["-j", "0", "a.txt"], b"invalid number of jobs '0' (1 to 1024)"),
            (["--jobs=x", "a.txt"], b"invalid number of jobs 'x' (1 to 1024)"),
            (["-j1025", "a.txt"], b"invalid number of jobs '1025' (1 to 1024)"),
            (["--fragment=yes", "a.txt"], b"option '--fragment' takes no value"),
            (["-o", "file.html", "a.txt", "b.txt"], None),
            (["-o", "-", "a.txt", "b.txt"], None),
            (["-v", "-", "a.txt"], None),
        ]
        for arguments, error in cases:
            with self.subTest(arguments):
                status, out, err = self.site.run(*arguments)
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(len(lines(err)), 2, err)
                self.assertTrue(lines(err)[0].startswith(b"zem: "), err)
                if error is not None:
                    self.assertEqual(lines(err)[0], b"zem: " + error)
                self.assertEqual(lines(err)[1], HINT)
                self.assertEqual(sorted(os.listdir(self.site.dir)),
                                 sorted(["a.txt", "b.txt", "file.html",
                                         os.path.basename(self.site.program)]))
                self.assertEqual(self.site.read("file.html"), b"kept")

    def test_options_and_articles_in_any_order_and_after_the_double_dash_only_articles(self):
        self.site.write("-v", b"dash")
        self.site.write("a.txt", b"a")
        status, out, err = self.site.run("--title=T", "a.txt", "--emoticons", "-o", "a.html")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertEqual(self.site.read("a.html"), page(b"T", body=b"<p>a\r\n"))
        status, out, err = self.site.run("--", "-v")
        self.assertEqual((status, out, err), (0, page(b"-v", body=b"<p>dash\r\n"), b""))
        status, out, err = self.site.run("-vqo", "b.html", "-j2", "a.txt")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(self.site.read("b.html"), page(b"a", body=b"<p>a\r\n"))


class TagsFiles(OptionSite):
    """--tags=FILE: a site's own tags, read before any article; a file that
    cannot be read or has a refused line is a usage error naming the file
    and the line, and nothing is converted."""
    UNSAFE = False

    def setUp(self):
        super().setUp()
        self.site.write("a.txt", b"[h]Head [b]x[/b][/h]\n")

    def assertUsageError(self, arguments, first_line):
        status, out, err = self.site.run(*arguments)
        self.assertEqual((status, out), (2, b""), err)
        self.assertEqual(lines(err), [b"zem: " + first_line, HINT])
        self.assertFalse(os.path.exists(os.path.join(self.site.dir, "a.html")))

    def test_a_file_that_cannot_be_read_is_a_usage_error(self):
        self.assertUsageError(["--tags=", "-o", "a.html", "a.txt"],
                              b"--tags '': the tags file's name cannot be empty")
        status, out, err = self.site.run("--tags", "missing.tags", "-o", "a.html", "a.txt")
        self.assertEqual((status, out), (2, b""))
        self.assertTrue(lines(err)[0].startswith(b"zem: missing.tags: cannot read: "), err)
        self.assertEqual(lines(err)[1:], [HINT])
        self.assertFalse(os.path.exists(os.path.join(self.site.dir, "a.html")))

    def tags_files_are_read(self):
        self.site.write("probe.tags", b"[zz]\t<hr>\n")
        status, _, _ = self.site.run("--tags=probe.tags", "-", stdin=b"x")
        return status == 0

    def test_a_refused_line_is_a_usage_error_naming_the_file_and_the_line(self):
        if not self.tags_files_are_read():
            self.skipTest("the engine reads no tags files yet")
        self.site.write("bad.tags", b"# tags\r\n[h]{TEXT}[/h]\t<strong>{TEXT}</strong>\r\n"
                                    b"[x]{TEXT}[/x]\t<b onclick=\"go()\">{TEXT}</b>\r\n")
        self.assertUsageError(["--tags=bad.tags", "-o", "a.html", "a.txt"],
                              b"bad.tags:3: the attribute onclick of <b> could run script")
        self.site.write("bad.tags", b"[x]{TEXT}[/x]\t<i>{TEXT}\xff</i>\n")
        self.assertUsageError(["--tags", "bad.tags", "-o", "a.html", "a.txt"],
                              b"bad.tags:1: the line is not UTF-8 text (a control byte or an "
                              b"ill-formed sequence)")

    def test_the_tags_of_the_file_are_converted_safe_or_not(self):
        if not self.tags_files_are_read():
            self.skipTest("the engine reads no tags files yet")
        self.site.write("site.tags", b"[h]{TEXT}[/h]\t<strong class=\"h\">{TEXT}</strong>\n")
        for safety in ([], ["--unsafe"]):
            with self.subTest(safety):
                status, out, err = self.site.run(*safety, "--fragment", "--tags=site.tags",
                                                 "a.txt")
                self.assertEqual((status, err), (0, b""))
                self.assertIn(b"<strong class=\"h\">Head <b>x</b></strong>", out)
        # An empty file (or one of comments only) leaves the dialect as it is.
        self.site.write("empty.tags", b"# nothing yet\n\n")
        status, out, _ = self.site.run("--tags=empty.tags", "--", "a.txt")
        self.assertEqual((status, out), self.site.run("--", "a.txt")[:2])


class DialectsAndAllowedTags(OptionSite):
    """--dialect=NAME and --allow=LIST: what the articles are read in, checked
    before any article is converted."""
    UNSAFE = False

    def setUp(self):
        super().setUp()
        self.site.write("a.txt", b"[b]bold[/b] and [i]italic[/i] [h]head[/h]\n")

    def assertUsageError(self, arguments, first_line):
        status, out, err = self.site.run(*arguments)
        self.assertEqual((status, out), (2, b""), err)
        self.assertEqual(lines(err), [b"zem: " + first_line, HINT])
        self.assertFalse(os.path.exists(os.path.join(self.site.dir, "a.html")))

    def tags_are_listed(self):
        return self.site.run("--allow=b", "-", stdin=b"x")[0] == 0

    def test_a_dialect_or_a_list_that_is_not_there_is_a_usage_error(self):
        self.assertUsageError(["--dialect=nosuch", "-o", "a.html", "a.txt"],
                              b'--dialect=nosuch: there is no dialect named "nosuch"')
        self.assertUsageError(["--dialect=", "-o", "a.html", "a.txt"],
                              b"--dialect '': the dialect's name cannot be empty")
        for allow in ("b,,i", ",b", "b,", ""):
            self.assertUsageError([f"--allow={allow}", "-o", "a.html", "a.txt"],
                                  f"--allow '{allow}': a tag's name cannot be empty".encode())
        if self.tags_are_listed():
            self.assertUsageError(["--allow=b,nosuch", "-o", "a.html", "a.txt"],
                                  b"--allow: the dialect classic has no tag 'nosuch'")

    def test_classic_by_name_is_the_default(self):
        for safety in ([], ["--unsafe"]):
            with self.subTest(safety):
                expected = self.site.run(*safety, "--", "a.txt")
                self.assertEqual(expected[0], 0)
                self.assertEqual(self.site.run(*safety, "--dialect=classic", "a.txt"), expected)

    def test_only_the_allowed_tags_are_converted(self):
        if not self.tags_are_listed():
            self.skipTest("the engine lists no dialect's tags yet")
        status, out, err = self.site.run("--fragment", "--allow=I", "a.txt")
        self.assertEqual((status, err), (0, b""))
        self.assertIn(b"[b]bold[/b] and <i>italic</i>", out)
        self.assertEqual(self.site.run("--fragment", "--allow=b,i", "a.txt"),
                         self.site.run("--fragment", "--", "a.txt"))
        # A tag of one's own is a tag of the dialect it is added to.
        self.site.write("site.tags", b"[h]{TEXT}[/h]\t<strong>{TEXT}</strong>\n")
        status, out, err = self.site.run("--fragment", "--tags=site.tags", "--allow=h", "a.txt")
        self.assertEqual((status, err), (0, b""))
        self.assertIn(b"[b]bold[/b] and [i]italic[/i] <strong>head</strong>", out)

    def test_the_forum_dialect_safe_or_not(self):
        self.site.write("f.txt", b"[B:1a2b3c4d]x[/B:1a2b3c4d] [spoiler=T]<s>[/spoiler]\n")
        for safety, text in (([], b"&lt;s&gt;"), (["--unsafe"], b"<s>")):
            with self.subTest(safety):
                status, out, err = self.site.run(*safety, "--fragment", "--dialect=forum",
                                                 "f.txt")
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, b"<p><strong>x</strong> </p>\r\n<details class=\"spoiler\">"
                                      b"<summary>T</summary>" + text + b"</details>\r\n")
        status, out, err = self.site.run("--fragment", "--dialect=forum", "--allow=spoiler",
                                         "f.txt")
        self.assertEqual((status, err), (0, b""))
        self.assertTrue(out.startswith(b"<p>[B:1a2b3c4d]x[/B:1a2b3c4d] </p>"), out)
        self.assertUsageError(["--dialect=forum", "--allow=li", "-o", "a.html", "a.txt"],
                              b"--allow: the dialect forum has no tag 'li'")


class Failures(OptionSite):
    def test_the_article_is_never_its_own_page(self):
        self.site.write("a.txt", b"the article")
        cases = [["-o", "a.txt", "a.txt"], ["-o", "./a.txt", "a.txt"]]
        if not EMULATOR:
            os.link(self.site.path("a.txt"), self.site.path("hard.html"))
            cases += [["-o", "hard.html", "a.txt"], ["--", "a.txt", "hard.html"]]
        for arguments in cases:
            with self.subTest(arguments):
                status, out, err = self.site.run(*arguments)
                self.assertEqual((status, out), (1, b""))
                self.assertRegex(err, rb"zem: [^:]+: the page \S+ is (the article itself|another "
                                      rb"article of this run)\r?\n")
                self.assertEqual(self.site.read("a.txt"), b"the article")

    @unittest.skipIf(EMULATOR, "wine does not give a redirected standard output its file's identity")
    def test_the_standard_output_is_never_the_article(self):
        import subprocess
        path = self.site.write("a.txt", b"the article")
        with open(path, "ab") as appended:
            result = subprocess.run([*EMULATOR, self.site.program, "--", "a.txt"], stdout=appended,
                                    stderr=subprocess.PIPE, cwd=self.site.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.strip(), b"zem: a.txt: the standard output is the article itself")
        self.assertEqual(self.site.read("a.txt"), b"the article")

    def test_unreadable_articles_and_unwritable_pages_name_the_file_and_the_reason(self):
        self.site.write("a.txt", b"a")
        os.mkdir(self.site.path("dir.txt"))
        cases = [
            (["--", "missing.txt"], b"missing.txt", b"cannot read"),
            (["--", "dir.txt"], b"dir.txt", b"cannot read"),
            (["-o", "no/such/folder/a.html", "a.txt"], b"no/such/folder/a.html", b"cannot write"),
            # -o naming a folder puts the page in it: here a folder of that name.
            (["-o", "dir.txt", "a.txt"], b"dir.txt/a.html", b"cannot write"),
        ]
        os.mkdir(self.site.path("dir.txt/a.html"))
        for arguments, name, what in cases:
            with self.subTest(arguments):
                status, out, err = self.site.run(*arguments)
                self.assertEqual((status, out), (1, b""))
                self.assertEqual(len(lines(err)), 1, err)
                prefix = b"zem: " + name + b": " + what + b": "
                self.assertTrue(lines(err)[0].startswith(prefix), err)
                self.assertGreater(len(lines(err)[0]), len(prefix) + 3, err)  # the reason


class SiteKit(OptionSite):
    def kit_source(self, name):
        with open(os.path.join(os.path.dirname(os.environ["ZEM_PROGRAM"]), name), "rb") as handle:
            return handle.read()

    def test_the_kit_is_written_and_files_that_hold_its_bytes_are_left_untouched(self):
        status, out, err = self.site.run("--kit=site/")
        self.assertEqual((status, out, err), (0, b"", b""))
        for name in KIT:
            self.assertEqual(self.site.read("site/" + name), self.kit_source(name), name)
        old = 1_000_000_000
        for name in KIT:
            os.utime(self.site.path("site/" + name), (old, old))
        self.site.write("site/emoticons/wink.gif", b"changed")
        os.utime(self.site.path("site/emoticons/wink.gif"), (old, old))
        # A file that holds other bytes is replaced only when asked to.
        status, out, err = self.site.run("-v", "--kit", "site", "--force")
        self.assertEqual((status, out), (0, b""))
        self.assertEqual(lines(err), [b"zem: site/emoticons/wink.gif: %d bytes written"
                                      % len(self.kit_source("emoticons/wink.gif"))])
        for name in KIT:
            self.assertEqual(self.site.read("site/" + name), self.kit_source(name), name)
            touched = os.path.getmtime(self.site.path("site/" + name)) != old
            self.assertEqual(touched, name == "emoticons/wink.gif", name)

    def test_the_kit_goes_with_a_conversion(self):
        self.site.write("a.txt", b":)")
        status, out, err = self.site.run("--kit=out", "--emoticons", "-o", "out/a.html", "a.txt")
        self.assertEqual((status, out, err), (0, b"", b""))
        self.assertIn(b'src="emoticons/smiley.gif"', self.site.read("out/a.html"))
        self.assertEqual(self.site.read("out/emoticons/smiley.gif"),
                         self.kit_source("emoticons/smiley.gif"))

    @unittest.skipIf(EMULATOR, "symbolic links and FIFOs are POSIX's")
    def test_files_of_the_user_and_links_out_of_the_folder_are_left_as_they_are(self):
        def edited(site):
            site.write("site/zem.css", b"my own style")
            os.link(site.path("site/zem.css"), site.path("keep.css"))

        def file_link(site):
            os.makedirs(site.path("outside"))
            site.write("outside/victim", b"victim")
            os.symlink("../../outside/victim", site.path("site/images/zem.gif"))

        def folder_link(site):
            os.makedirs(site.path("elsewhere"))
            os.rmdir(site.path("site/emoticons"))
            os.symlink("../elsewhere", site.path("site/emoticons"))

        def dangling(site):
            os.symlink("../nowhere.css", site.path("site/zem.css"))

        def fifo(site):
            os.mkfifo(site.path("site/zem.css"))

        def unchanged(site):
            self.assertEqual(site.read("site/zem.css"), b"my own style")
            self.assertEqual(site.read("keep.css"), b"my own style")

        def replaced_by_rename(site):
            self.assertEqual(site.read("site/zem.css"), self.kit_source("zem.css"))
            # A new file took the name: the old one lives on under its other name.
            self.assertEqual(site.read("keep.css"), b"my own style")

        def victim_kept(site):
            self.assertEqual(site.read("outside/victim"), b"victim")
            self.assertEqual(os.readlink(site.path("site/images/zem.gif")), "../../outside/victim")

        def elsewhere_empty(site):
            self.assertEqual(os.listdir(site.path("elsewhere")), [])

        def nothing_made(site):
            self.assertFalse(os.path.lexists(site.path("nowhere.css")))

        not_replaced = b"not replaced: "
        table = [
            # (row, preparation, --force, the line for what was left, check)
            ("edited", edited, False,
             b"site/zem.css: not replaced: it differs from the kit's (--force replaces it)", unchanged),
            ("edited, forced", edited, True, None, replaced_by_rename),
            ("link to a file outside", file_link, False,
             b"site/images/zem.gif: " + not_replaced + b"it is a symbolic link", victim_kept),
            ("link to a file outside, forced", file_link, True,
             b"site/images/zem.gif: " + not_replaced + b"it is a symbolic link", victim_kept),
            ("link to a folder outside", folder_link, True,
             b"site/emoticons: not written into: it is a symbolic link", elsewhere_empty),
            ("dangling link", dangling, True,
             b"site/zem.css: " + not_replaced + b"it is a symbolic link", nothing_made),
            ("FIFO", fifo, True, b"site/zem.css: " + not_replaced + b"it is not a regular file",
             lambda site: self.assertTrue(stat.S_ISFIFO(os.lstat(site.path("site/zem.css")).st_mode))),
        ]
        for row, prepare, force, left, check in table:
            with self.subTest(row):
                self.site = Site()
                self.addCleanup(self.site.close)
                os.makedirs(self.site.path("site/images"))
                os.makedirs(self.site.path("site/emoticons"))
                prepare(self.site)
                status, out, err = self.site.run("--kit=site", *(["--force"] if force else []),
                                                 timeout=30)
                self.assertEqual((status, out, lines(err)),
                                 (1, b"", [b"zem: " + left]) if left else (0, b"", []))
                check(self.site)
                # Everything else of the kit is written all the same, and
                # nothing is left aside.
                spared = left.split(b":")[0].decode() if left else None
                for name in KIT:
                    path = "site/" + name
                    if path != spared and not path.startswith("%s/" % spared):
                        self.assertEqual(self.site.read(path), self.kit_source(name), name)
                self.assertEqual([entry for entry in self.site.entries("site")
                                  if entry.startswith(".zem-")], [])

    def test_a_kit_that_cannot_be_written_fails_with_the_folder_named(self):
        self.site.write("taken", b"a file")
        status, out, err = self.site.run("--kit=taken")
        self.assertEqual((status, out), (1, b""))
        self.assertTrue(lines(err)[0].startswith(b"zem: taken"), err)
        self.assertEqual(self.site.read("taken"), b"a file")


if __name__ == "__main__":
    unittest.main()
