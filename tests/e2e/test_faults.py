"""The fault matrix: every way a run can meet a broken file, console or
terminal, with the real program. Each row asserts the console text, the exit
status, and that no data is lost: the article is unchanged, and a page that
existed before is untouched when the run fails before opening it.
"""

import os
import signal
import subprocess
import termios
import threading
import unittest

from zemtest import (ATTEMPTING, CONVERTING, FINISHED, WELCOME, Site, SiteTest,
                     dialogue_console, open_failure, page, poll, write_failure)

ARTICLE = b"[b]the article[/b] :)\r\n"
BODY = b"<p><b>the article</b> :)\r\n"
OLD_PAGE = b"a page from an earlier run\r\n"
SUCCESS = WELCOME + ATTEMPTING + CONVERTING + FINISHED
# A terminal shows a line end as CR CR LF (it turns each LF into CR LF).
FINISHED_LINE = FINISHED.rstrip()
DEADLINE = 30.0  # the most anything a test waits for may take


class Matrix(SiteTest):
    """Each test runs one table; every row on a fresh article and old page."""

    def prepare(self):
        self.site.write("in.txt", ARTICLE)
        self.site.write("out.html", OLD_PAGE)

    def assert_article_kept(self):
        self.assertEqual(self.site.read("in.txt"), ARTICLE)

    def assert_old_page_kept(self):
        self.assertEqual(self.site.read("out.html"), OLD_PAGE)

    def each_row(self, table, check):
        """Runs check(*row) for every row of the table, named by its first field."""
        for name, *row in table:
            with self.subTest(row=name):
                self.site = Site()
                self.addCleanup(self.site.close)
                self.prepare()
                check(*row)


class OutputFaults(Matrix):
    def test_outputs_that_cannot_take_the_page(self):
        def make_folder(site):
            os.mkdir(site.path("folder"))

        def link_to_article(site):
            os.symlink(site.path("in.txt"), site.path("link.html"))

        def hard_link_to_article(site):
            os.link(site.path("in.txt"), site.path("hard.html"))

        # The output is opened only after the input, and refused before it is
        # opened when it is the article itself, by whatever name.
        table = [
            ("full device", b"/dev/full", None, CONVERTING + write_failure(b"/dev/full")),
            ("missing directory", b"missing/out.html", None, open_failure(b"missing/out.html")),
            ("a directory", b"folder", make_folder, open_failure(b"folder")),
            ("the article by its name", b"in.txt", None, open_failure(b"in.txt")),
            ("the article by another path", b"./folder/../in.txt", make_folder,
             open_failure(b"./folder/../in.txt")),
            ("a symbolic link to the article", b"link.html", link_to_article,
             open_failure(b"link.html")),
            ("a hard link to the article", b"hard.html", hard_link_to_article,
             open_failure(b"hard.html")),
        ]

        def check(output, preparation, console):
            if preparation:
                preparation(self.site)
            self.site.job(output_name=output)
            status, written, _ = self.site.run("job.txt")
            self.assertEqual((status, written), (1, WELCOME + ATTEMPTING + console))
            self.assert_article_kept()
            self.assert_old_page_kept()
            self.assertFalse(os.path.exists(self.site.path("missing")))

        self.each_row(table, check)


class InputFaults(Matrix):
    def test_inputs_that_cannot_be_read(self):
        table = [
            ("missing", b"missing.txt"),
            ("a directory", b"folder"),
            ("an empty name", b""),
        ]

        def check(name):
            os.mkdir(self.site.path("folder"))
            self.site.job(input_name=name)
            status, written, _ = self.site.run("job.txt")
            self.assertEqual((status, written), (1, WELCOME + ATTEMPTING + open_failure(name)))
            self.assert_article_kept()
            self.assert_old_page_kept()

        self.each_row(table, check)

    def test_fifo_with_a_writer(self):
        self.prepare()
        os.mkfifo(self.site.path("in.fifo"))
        self.site.job(input_name=b"in.fifo")
        article = ARTICLE * 50000  # more than a pipe holds: zem must read as it comes

        def feed():
            with open(self.site.path("in.fifo"), "wb") as handle:
                handle.write(article)

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        status, written, _ = self.site.run("job.txt")
        writer.join(timeout=DEADLINE)
        self.assertEqual((status, written), (0, SUCCESS))
        self.assertEqual(self.site.read("out.html"), page(body=b"<p>" + BODY[3:] * 50000))


class JobFileFaults(Matrix):
    def test_job_files(self):
        three_lines = page(title=b"T", body=BODY)
        table = [
            # (row, job file bytes or None for no file, status, console, page or None if kept)
            ("missing", None, 1, WELCOME + ATTEMPTING + open_failure(b"job.txt"), None),
            ("empty", b"", 1, WELCOME + ATTEMPTING + open_failure(b""), None),
            ("three lines", b"in.txt\r\nout.html\r\nT\r\n", 0, SUCCESS, three_lines),
            # CR alone ends no line: the whole file is the input name, CRs and
            # all but the last, and no such file exists.
            ("CR-only line ends", b"in.txt\rout.html\rT\r\ry\rAnn\r", 1,
             WELCOME + ATTEMPTING + open_failure(b"in.txt\rout.html\rT\r\ry\rAnn"), None),
            # Nothing from a Ctrl-Z on is read: the title ends there, and the
            # copyright, emoticon answer and author are empty.
            ("a byte 26", b"in.txt\r\nout.html\r\nT\x1aC\r\ny\r\nAnn\r\n", 0, SUCCESS,
             three_lines),
        ]

        def check(job, expected_status, console, expected_page):
            if job is not None:
                self.site.write("job.txt", job)
            status, written, _ = self.site.run("job.txt")
            self.assertEqual((status, written), (expected_status, console))
            self.assert_article_kept()
            self.assertEqual(self.site.read("out.html"), expected_page or OLD_PAGE)

        self.each_row(table, check)


class ConsoleFaults(Matrix):
    """A console that goes away costs the console text only, never the page."""

    def test_standard_output_without_a_reader(self):
        self.prepare()
        self.site.job()
        reading, writing = os.pipe()
        os.close(reading)  # every console write now meets a closed pipe
        try:
            result = subprocess.run([self.site.program, "job.txt"], stdin=subprocess.DEVNULL,
                                    stdout=writing, stderr=subprocess.PIPE, cwd=self.site.dir,
                                    timeout=DEADLINE)
        finally:
            os.close(writing)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.site.read("out.html"), page(body=BODY))
        self.assert_article_kept()

    def test_standard_output_closed_early(self):
        self.prepare()
        self.site.job()
        result = subprocess.run(
            ["bash", "-c", '"$0" job.txt | head -c 10; exit "${PIPESTATUS[0]}"', self.site.program],
            stdin=subprocess.DEVNULL, capture_output=True, cwd=self.site.dir, timeout=DEADLINE)
        self.assertEqual((result.returncode, result.stdout), (0, SUCCESS[:10]))
        self.assertEqual(self.site.read("out.html"), page(body=BODY))

    def test_standard_input_at_its_end_or_closed(self):
        table = [
            ("at its end", 'exec "$0" < /dev/null'),
            ("closed", 'exec "$0" <&-'),
        ]

        def check(script):
            result = subprocess.run(["sh", "-c", script, self.site.program], capture_output=True,
                                    cwd=self.site.dir, timeout=DEADLINE)
            # Six empty answers: the empty input name fails to open.
            self.assertEqual((result.returncode, result.stdout),
                             (1, dialogue_console() + open_failure(b"")))
            self.assert_article_kept()
            self.assert_old_page_kept()

        self.each_row(table, check)


class Terminal:
    """zem at a pseudo-terminal that it holds as its controlling terminal."""

    def __init__(self, site, *arguments):
        self.master, self.slave = os.openpty()
        self.mode_before = self.mode()
        self.output = b""
        # setsid --ctty: a session of its own with this terminal as its
        # controlling terminal, so that Ctrl+C typed there reaches zem. It
        # execs zem in place, so the process is zem itself.
        self.process = subprocess.Popen(
            ["setsid", "--ctty", site.program, *arguments], stdin=self.slave, stdout=self.slave,
            stderr=self.slave, cwd=site.dir)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def mode(self):
        """The terminal mode as stty -g gives it."""
        return subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True, check=True,
                              timeout=DEADLINE).stdout

    def wait_for_keys(self, console_line):
        """Returns once `console_line` is shown and zem reads single keys."""
        poll(lambda: console_line in self.output, lambda: repr(console_line) + " on the console")
        poll(lambda: not termios.tcgetattr(self.slave)[3] & termios.ICANON,
             lambda: "zem to read keys")

    def wait(self):
        return self.process.wait(timeout=DEADLINE)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.slave)
        os.close(self.master)
        self.reader.join(timeout=DEADLINE)


class TerminalFaults(Matrix):
    """However zem ends at a terminal, the terminal is left in its mode."""

    def test_signals(self):
        question = b"Great, please enter the name of the file you wish to convert."

        def terminate(terminal):
            terminal.process.send_signal(signal.SIGTERM)

        def interrupt(terminal):
            os.write(terminal.master, b"\x03")  # Ctrl+C typed at the terminal

        table = [
            # (row, arguments, line shown when zem waits, how it is ended, its end)
            ("SIGTERM in the dialogue", [], question, terminate, -signal.SIGTERM),
            ("Ctrl+C in the dialogue", [], question, interrupt, -signal.SIGINT),
            ("SIGTERM in the final wait", ["job.txt"], FINISHED_LINE, terminate, -signal.SIGTERM),
            ("Ctrl+C in the final wait", ["job.txt"], FINISHED_LINE, interrupt, -signal.SIGINT),
            ("a key in the final wait", ["job.txt"], FINISHED_LINE,
             lambda terminal: os.write(terminal.master, b"x"), 0),
        ]

        def check(arguments, line, end, status):
            self.site.job()
            terminal = Terminal(self.site, *arguments)
            self.addCleanup(terminal.close)
            terminal.wait_for_keys(line)
            end(terminal)
            self.assertEqual(terminal.wait(), status)
            # Nothing is written after the signal; the terminal turns each LF
            # into CR LF, which is undone here.
            shown = WELCOME + question + b"\r\n? " if not arguments else SUCCESS
            poll(lambda: terminal.output.replace(b"\r\r\n", b"\r\n") == shown,
                 lambda: "the console to show " + repr(shown) + ", not " + repr(terminal.output))
            self.assertEqual(terminal.mode(), terminal.mode_before)
            self.assert_article_kept()
            # The page is whole before the final wait begins; in the dialogue
            # the old page has not been opened yet.
            self.assertEqual(self.site.read("out.html"),
                             page(body=BODY) if arguments else OLD_PAGE)

        self.each_row(table, check)


if __name__ == "__main__":
    unittest.main()
