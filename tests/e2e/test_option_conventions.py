"""What a console tool owes its user, with the real program: line ends of the
system, a closed pipe that ends the run as it ends any tool, -o naming a
folder whatever the number of articles, reasons that are the real ones,
empty names refused, one line for a kit folder that cannot be made, and no
empty title on a page from the standard input. The job file's and the
dialogue's console lines keep their own CR LF.
"""

import errno
import os
import re
import signal
import subprocess
import unittest

from zemtest import (ATTEMPTING, CONVERTING, EMULATOR, FINISHED, WELCOME, SiteTest, page,
                     untitled)

# How the system ends the lines of the option mode's own texts.
LINE_END = b"\r\n" if EMULATOR else b"\n"
HINT = b"Try 'zem --help' for more information." + LINE_END
# 128 + 13 under wine, where there is no SIGPIPE; the signal itself elsewhere.
PIPE_STATUS = 141 if EMULATOR else -signal.SIGPIPE


def reason(number):
    """The system's words for an error number, as zem's messages end; any
    words under wine, whose texts are Windows' own."""
    return rb".+" if EMULATOR else re.escape(os.strerror(number).encode())


class LineEnds(SiteTest):
    def test_help_version_and_messages_end_lines_as_the_system_does(self):
        self.site.write("a.txt", b"a")
        cases = [  # arguments, status, which stream holds the text
            (["--version"], 0, "out"), (["-q", "--version"], 0, "out"),
            (["--help"], 0, "out"), (["-h"], 0, "out"), (["-v", "--help"], 0, "out"),
            (["--bogus"], 2, "err"), (["--", "missing.txt"], 1, "err"),
            (["-v", "-o", "a.html", "a.txt"], 0, "err"),
        ]
        for arguments, expected_status, stream in cases:
            with self.subTest(arguments):
                status, out, err = self.site.run(*arguments)
                self.assertEqual(status, expected_status)
                text = out if stream == "out" else err
                self.assertEqual((out if stream == "err" else err), b"")
                self.assertTrue(text.endswith(LINE_END), text)
                # Every line ends so: no lone LF on Windows, no CR elsewhere.
                self.assertEqual(text.count(b"\n"), text.count(LINE_END), text)
                if not EMULATOR:
                    self.assertNotIn(b"\r", text)

    def test_the_version_is_what_a_shell_compares(self):
        status, out, _ = self.site.run("--version")
        self.assertEqual(status, 0)
        self.assertRegex(out, rb"\Azem \d+\.\d+\.\d+" + re.escape(LINE_END) + rb"\Z")
        if not EMULATOR:
            result = subprocess.run(["sh", "-c", '[ "$("$0" --version)" = "zem $1" ]',
                                     self.site.program, out[4:-1].decode()])
            self.assertEqual(result.returncode, 0)

    def test_the_job_files_console_lines_keep_cr_lf(self):
        self.site.write("in.txt", b"a")
        self.site.job()
        self.assertEqual(self.site.run("job.txt"),
                         (0, WELCOME + ATTEMPTING + CONVERTING + FINISHED, b""))


class ClosedPipe(SiteTest):
    """The standard output is a pipe whose reader has gone before zem writes."""

    def run_into_closed_pipe(self, *arguments, stdin=b"", ignore_pipe_signal=False):
        reader, writer = os.pipe()
        os.close(reader)
        preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore_pipe_signal \
            else None
        try:
            result = subprocess.run([*EMULATOR, self.site.program, *arguments], input=stdin,
                                    stdout=writer, stderr=subprocess.PIPE, cwd=self.site.dir,
                                    timeout=60, preexec_fn=preexec)
        finally:
            os.close(writer)
        return result.returncode, result.stderr

    def test_the_run_ends_silently_with_the_status_of_sigpipe(self):
        article = b"[b]a long article[/b] :)\r\n" * 40000  # more than a pipe holds
        self.site.write("big.txt", article)
        self.site.remember_entries()
        cases = [["--", "big.txt"], ["-v", "big.txt"], ["--title=T", "-"], ["--fragment", "-"],
                 ["--version"], ["--help"], ["-q", "--help"]]
        for arguments in cases:
            with self.subTest(arguments):
                self.assertEqual(self.run_into_closed_pipe(*arguments, stdin=article),
                                 (PIPE_STATUS, b""))
                self.assertEqual(self.site.pending_pages(), [])

    @unittest.skipIf(EMULATOR, "no signals to ignore under wine")
    def test_a_run_started_with_sigpipe_ignored_reports_the_write_failure(self):
        # As console tools do then: the write fails like any other.
        self.site.write("a.txt", b"a")
        for arguments in (["--", "a.txt"], ["--version"]):
            with self.subTest(arguments):
                status, err = self.run_into_closed_pipe(*arguments, ignore_pipe_signal=True)
                self.assertEqual(status, 1)
                self.assertEqual(err, b"zem: standard output: cannot write: "
                                 + os.strerror(errno.EPIPE).encode() + b"\n")

    def test_the_job_file_still_writes_its_page_whole(self):
        self.site.write("in.txt", b"a")
        self.site.job()
        self.assertEqual(self.run_into_closed_pipe("job.txt"), (0, b""))
        self.assertEqual(self.site.read("out.html"), page(body=b"<p>a\r\n"))


class OutputFolder(SiteTest):
    def test_a_trailing_slash_or_an_existing_folder_means_a_folder_for_any_number_of_articles(self):
        self.site.write("ok.txt", b"ok")
        os.makedirs(self.site.path("posts"))
        self.site.write("posts/one.txt", b"one")
        os.mkdir(self.site.path("adir"))
        cases = [  # arguments, the page written, from the article
            (["-o", "adir", "ok.txt"], "adir/ok.html", b"ok"),
            (["-o", "adir/", "ok.txt"], "adir/ok.html", b"ok"),
            (["-o", "site1/", "ok.txt"], "site1/ok.html", b"ok"),
            (["-o", "new/deeper/", "posts/one.txt"], "new/deeper/one.html", b"one"),
            (["--output=adir", "--", "posts/one.txt"], "adir/one.html", b"one"),
            (["-o", "page.html", "ok.txt"], "page.html", b"ok"),
        ]
        for arguments, written, article in cases:
            with self.subTest(arguments):
                status, out, err = self.site.run("--unsafe", *arguments)
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(self.site.read(written),
                                 page(article, body=b"<p>" + article + b"\r\n"))
                os.remove(self.site.path(written))
        self.assertTrue(os.path.isdir(self.site.path("adir")))
        self.assertEqual(sorted(os.listdir(self.site.path("adir"))), [])

    def test_the_standard_input_has_no_name_for_a_page_in_a_folder(self):
        os.mkdir(self.site.path("adir"))
        for arguments in (["-o", "adir", "-"], ["-o", "new/", "-"], ["-o", "adir"]):
            with self.subTest(arguments):
                status, out, err = self.site.run(*arguments, stdin=b"a")
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err, b"zem: -o " + arguments[1].encode() + b" is a folder; the "
                                 b"page of the standard input needs a file name" + LINE_END + HINT)
                self.assertFalse(os.path.exists(self.site.path("new")))

    def test_every_reason_is_the_real_one(self):
        self.site.write("ok.txt", b"ok")
        self.site.write("file.txt", b"a file")
        os.makedirs(self.site.path("adir/ok.html"))
        os.mkdir(self.site.path("dir.txt"))
        cases = [  # arguments, the message's start, the reason
            (["-o", "adir", "ok.txt"], b"zem: adir/ok.html: cannot write: ", errno.EISDIR),
            (["-o", "file.txt/", "ok.txt"], b"zem: file.txt/: cannot make the folder: ",
             errno.ENOTDIR),
            (["--", "dir.txt"], b"zem: dir.txt: cannot read: ", errno.EISDIR),
            (["--", "missing.txt"], b"zem: missing.txt: cannot read: ", errno.ENOENT),
        ]
        for arguments, start, number in cases:
            with self.subTest(arguments):
                status, out, err = self.site.run(*arguments)
                self.assertEqual((status, out), (1, b""))
                self.assertRegex(err, rb"\A" + re.escape(start) + reason(number)
                                 + re.escape(LINE_END) + rb"\Z")
        self.assertEqual(self.site.read("file.txt"), b"a file")


class EmptyNames(SiteTest):
    def test_an_empty_name_is_a_usage_error_shown_as_two_quotes(self):
        self.site.write("ok.txt", b"ok")
        cases = [
            (["-o", "", "ok.txt"], b"-o '': the page's name cannot be empty"),
            (["--output=", "ok.txt"], b"-o '': the page's name cannot be empty"),
            (["--", ""], b"'': an article's name cannot be empty"),
            (["-q", "ok.txt", ""], b"'': an article's name cannot be empty"),
            (["--kit="], b"--kit '': the kit folder's name cannot be empty"),
            (["--kit", "", "ok.txt"], b"--kit '': the kit folder's name cannot be empty"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments):
                self.assertEqual(self.site.run(*arguments),
                                 (2, b"", b"zem: " + message + LINE_END + HINT))
                self.assertEqual(self.site.entries(),
                                 sorted(["ok.txt", os.path.basename(self.site.program)]))


class KitFolder(SiteTest):
    def test_a_kit_folder_that_cannot_be_made_is_one_line(self):
        self.site.write("file.txt", b"a file")
        for folder in ("file.txt", "file.txt/sub", "file.txt/"):
            with self.subTest(folder):
                status, out, err = self.site.run("--kit=" + folder)
                self.assertEqual((status, out), (1, b""))
                self.assertRegex(err, rb"\Azem: " + re.escape(folder.encode())
                                 + rb": cannot make the folder: " + reason(errno.ENOTDIR)
                                 + re.escape(LINE_END) + rb"\Z")
        self.assertEqual(self.site.read("file.txt"), b"a file")

    def test_the_articles_are_still_converted(self):
        self.site.write("file.txt", b"a file")
        self.site.write("a.txt", b"a")
        status, out, err = self.site.run("--kit=file.txt", "-o", "a.html", "a.txt")
        self.assertEqual((status, out, len(err.splitlines())), (1, b"", 1))
        self.assertTrue(self.site.read("a.html").startswith(b"<html>"))


class StandardInputTitle(SiteTest):
    """With --unsafe the pages compare with the job file's for the same settings."""

    def job_page(self, article, **settings):
        self.site.write("job-in.txt", article)
        self.site.job(b"job-in.txt", b"job-out.html", name="job.txt", **settings)
        self.assertEqual(self.site.run("job.txt")[0], 0)
        return self.site.read("job-out.html")

    def test_no_title_no_heading_and_nothing_else_changed(self):
        large = b"[b]x[/b] :) " * 30000 + b"\r\n"  # the page leaves in several blocks
        looks_like_the_head = b"<title></title>\r\n<h1></h1>\r\n"
        cases = [  # article, options, the job file's settings
            (b"a\r\n", [], {}),
            (b"a\r\n", ["--author=Ann", "--copyright=(c)"], {"author": b"Ann",
                                                             "copyright": b"(c)"}),
            (large, ["--emoticons"], {"emoticons": b"y"}),
            (looks_like_the_head, [], {}),
        ]
        for article, options, settings in cases:
            with self.subTest(options=options, size=len(article)):
                status, out, err = self.site.run("--unsafe", *options, "-", stdin=article)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, untitled(self.job_page(article, **settings)))
                head = out[:out.index(b"<p>")]
                self.assertNotIn(b"<title", head)
                self.assertNotIn(b"<h1", head)
        # The article's own lines that look like the head stay in its body.
        self.assertIn(b"<p><title></title>\r\n<h1></h1>\r\n", out)

    def test_a_title_given_is_written_even_when_empty_and_a_named_article_keeps_its_own(self):
        self.site.write("post.txt", b"a\r\n")
        cases = [(["--title=T", "-"], b"T"), (["--title=", "-"], b""), (["--", "post.txt"], b"post")]
        for arguments, title in cases:
            with self.subTest(arguments):
                status, out, err = self.site.run("--unsafe", *arguments, stdin=b"a\r\n")
                self.assertEqual((status, out, err), (0, page(title, body=b"<p>a\r\n"), b""))

    def test_the_safe_page_the_fragment_and_the_size_reported(self):
        status, safe, _ = self.site.run("-", stdin=b"a\r\n")
        status_titled, titled, _ = self.site.run("--title=", "-", stdin=b"a\r\n")
        self.assertEqual((status, status_titled), (0, 0))
        self.assertEqual(safe, untitled(titled))
        self.assertNotEqual(safe, titled)
        # A fragment has no head to leave lines out of.
        self.assertEqual(self.site.run("--fragment", "-", stdin=b"a\r\n"),
                         self.site.run("--fragment", "--title=T", "-", stdin=b"a\r\n"))
        status, out, err = self.site.run("-v", "-o", "page.html", "-", stdin=b"a\r\n")
        self.assertEqual((status, out), (0, b""))
        self.assertEqual(self.site.read("page.html"), safe)
        self.assertEqual(err, b"zem: page.html: %d bytes written" % len(safe) + LINE_END)


if __name__ == "__main__":
    unittest.main()
