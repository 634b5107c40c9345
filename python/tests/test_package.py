"""The package as a user meets it: the result's type follows the article's,
the version is the project's, only the public names show, and `python -m
zem` writes the program's pages."""

import importlib.metadata
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import zem

import test_zem

ARTICLE = "Caf\u00e9 [b]\u2615[/b] :) <i>\n[quote=Ann]x[/quote]\n"


class ResultTypeTest(unittest.TestCase):
    def test_str_gives_str_and_bytes_give_bytes(self):
        data = ARTICLE.encode()
        for settings in ({}, {"fragment": True}, {"safe": False, "emoticons": True}):
            with self.subTest(settings=settings):
                page = zem.convert(data, **settings)
                self.assertIsInstance(page, bytes)
                for given in (bytearray(data), memoryview(data)):
                    self.assertEqual(zem.convert(given, **settings), page)
                text = zem.convert(ARTICLE, **settings)
                self.assertIsInstance(text, str)
                self.assertEqual(text.encode(), page)

    def test_bytes_of_a_setting_that_are_not_utf8_survive_in_a_str_page(self):
        page = zem.convert("x", copyright=b"\xa9 2024", safe=False)
        self.assertEqual(page.encode("utf-8", "surrogateescape"),
                         zem.convert(b"x", copyright=b"\xa9 2024", safe=False))


class NamesTest(unittest.TestCase):
    def test_only_the_public_names_show(self):
        public = {name for name in dir(zem) if not name.startswith("_")}
        self.assertEqual(public, {"Converter", "Dialect", "DialectError", "Error", "Repair",
                                  "convert", "version"})
        self.assertEqual(set(zem.__all__), public | {"__version__"})
        for name in zem.__all__:
            self.assertTrue(hasattr(zem, name), name)
        self.assertEqual(zem.Converter.__module__, "zem")
        self.assertEqual(zem.Error.__module__, "zem")
        self.assertEqual(zem.Dialect.__module__, "zem")
        self.assertEqual(zem.DialectError.__module__, "zem")

    def test_the_version_is_the_projects(self):
        self.assertRegex(zem.__version__, r"^[0-9]+\.[0-9]+\.[0-9]+$")
        self.assertEqual(zem.__version__, zem.version())
        try:
            installed = importlib.metadata.version("zem")
        except importlib.metadata.PackageNotFoundError:
            self.skipTest("zem is not installed as a package here")
        self.assertEqual(zem.__version__, installed)


def run_module(arguments, stdin=b"", cwd=None):
    return subprocess.run([sys.executable, "-m", "zem", *arguments], input=stdin,
                          capture_output=True, cwd=cwd, timeout=60)


def run_program(arguments, stdin=b"", cwd=None):
    return subprocess.run([str(test_zem.PROGRAM), *arguments], input=stdin, capture_output=True,
                          cwd=cwd, timeout=60)


# Option rows as the program takes them; the article comes from a file
# named post.txt or from the standard input.
OPTION_ROWS = [
    [],
    ["--title=A tour", "--author=Ann & Bob", "--copyright=(c) 2024", "--emoticons"],
    ["--fragment"],
    ["--unsafe", "--emoticons", "--title", "<b>raw</b>"],
    ["--unsafe", "--fragment"],
    ["--input-escaped", "--emoticons"],
    ["--unsafe", "--input-escaped"],
    ["--dialect=classic", "--fragment"],
]


@unittest.skipIf(test_zem.PROGRAM is None, "no zem program to compare with (set ZEM_PROGRAM)")
class ModuleFilterTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.articles = [test_zem.EXAMPLE, ARTICLE.encode(), test_zem.ARTICLES[7], b"<x>" * 30000]

    def test_pages_are_the_programs(self):
        for number, article in enumerate(self.articles):
            (self.folder / "post.txt").write_bytes(article)
            for row in OPTION_ROWS:
                with self.subTest(article=number, options=row):
                    expected = run_program(["-o", "program.html", *row, "post.txt"],
                                           cwd=self.folder)
                    self.assertEqual(expected.returncode, 0, expected.stderr)
                    made = run_module(["-o", "module.html", *row, "post.txt"], cwd=self.folder)
                    self.assertEqual((made.returncode, made.stdout, made.stderr), (0, b"", b""))
                    self.assertEqual((self.folder / "module.html").read_bytes(),
                                     (self.folder / "program.html").read_bytes())
                    # Standard input to standard output, with the title
                    # given and without (then the page has no title lines).
                    for piped in (["--title=T", *row], row):
                        self.assertEqual(run_module(piped, stdin=article).stdout,
                                         run_program(piped + ["-"], stdin=article).stdout)

    def test_failures_and_usage(self):
        (self.folder / "page.html").write_bytes(b"earlier page")
        missing = run_module(["-o", "page.html", "missing.txt"], cwd=self.folder)
        self.assertEqual(missing.returncode, 1)
        self.assertEqual(missing.stderr,
                         b"python -m zem: missing.txt: No such file or directory\n")
        self.assertEqual((self.folder / "page.html").read_bytes(), b"earlier page")
        (self.folder / "post.txt").write_bytes(b"x")
        itself = run_module(["-o", "post.txt", "post.txt"], cwd=self.folder)
        self.assertEqual(itself.returncode, 1)
        self.assertEqual((self.folder / "post.txt").read_bytes(), b"x")
        (self.folder / "pages").mkdir()
        folder = run_module(["-o", "pages", "post.txt"], cwd=self.folder)
        self.assertEqual((folder.returncode, folder.stderr),
                         (1, b"python -m zem: pages: Is a directory\n"))
        self.assertEqual(os.listdir(self.folder / "pages"), [])
        (self.folder / "pages").rmdir()
        unknown = run_module(["--colour"], cwd=self.folder)
        self.assertEqual(unknown.returncode, 2)
        self.assertIn(b"unrecognized arguments: --colour", unknown.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["page.html", "post.txt"])
        self.assertEqual(run_module(["--version"]).stdout.decode(), f"zem {zem.__version__}\n")

    def test_a_dialect_or_allowed_tags_that_are_not_there_are_usage_errors(self):
        (self.folder / "post.txt").write_bytes(b"[b]x[/b]")
        for arguments, said in (
                (["--dialect=nosuch"], b'--dialect=nosuch: there is no dialect named "nosuch"'),
                (["--allow=b,,i"], b"--allow 'b,,i': a tag's name cannot be empty"),
                (["--allow=nosuch"], b"--allow: the dialect classic has no tag 'nosuch'")):
            with self.subTest(arguments):
                made = run_module([*arguments, "-o", "page.html", "post.txt"], cwd=self.folder)
                self.assertEqual(made.returncode, 2)
                self.assertTrue(made.stderr.endswith(b"python -m zem: error: " + said + b"\n"),
                                made.stderr)
                # The program says the same.
                program = run_program([*arguments, "-o", "page.html", "post.txt"],
                                      cwd=self.folder)
                self.assertEqual(program.returncode, 2)
                self.assertTrue(program.stderr.startswith(b"zem: " + said + b"\n"),
                                program.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["post.txt"])

    def test_a_tags_file_that_cannot_be_used_is_a_usage_error(self):
        (self.folder / "post.txt").write_bytes(b"[h]x[/h]")
        missing = run_module(["--tags=missing.tags", "-o", "page.html", "post.txt"],
                             cwd=self.folder)
        self.assertEqual(missing.returncode, 2)
        self.assertTrue(missing.stderr.endswith(
            b"python -m zem: error: missing.tags: cannot read: No such file or directory\n"),
            missing.stderr)
        (self.folder / "bad.tags").write_bytes(b"[h]{TEXT}[/h]\t<b>{TEXT}</b>\n"
                                               b"[x]{TEXT}[/x]\t<b onclick=\"go()\">{TEXT}</b>\n")
        bad = run_module(["--tags", "bad.tags", "-o", "page.html", "post.txt"], cwd=self.folder)
        self.assertEqual(bad.returncode, 2)
        try:
            zem.Dialect("classic", "[zz]\t<hr>\n")
        except zem.DialectError:
            self.assertIn(b"python -m zem: error: bad.tags: ", bad.stderr)
        else:
            self.assertTrue(bad.stderr.endswith(b"python -m zem: error: bad.tags:2: the attribute "
                                                b"onclick of <b> could run script\n"), bad.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["bad.tags", "post.txt"])


if __name__ == "__main__":
    unittest.main()
