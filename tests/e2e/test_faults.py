"""The fault matrix: every way a run can meet a broken file, console or
terminal, with the real program. Each row asserts the console text, the exit
status, and that no data is lost: the article is unchanged, and a page that
existed before is untouched when the run fails before opening it.
"""

import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from zemtest import (ATTEMPTING, CONVERTING, FINISHED, WELCOME, Site, SiteTest,
                     dialogue_console, open_failure, page, poll, read_failure, write_failure)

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

    def assert_nothing_left_behind(self):
        """The site holds what it held before the run (remember_entries), and
        no new page aside."""
        self.assertEqual(self.site.entries(), sorted(self.site.known))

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



def as_nobody():
    """For preexec_fn: a run as user nobody, for whom directory permissions
    count (they do not for root)."""
    os.setgid(65534)
    os.setuid(65534)


class Feed:
    """A FIFO as the article, fed by the test: zem waits in the middle of the
    article for as long as the test keeps it open."""

    def __init__(self, site, name="in.fifo"):
        self.path = site.path(name)
        os.mkfifo(self.path)
        self.handle = None

    def open(self):
        """Blocks until zem opens the article."""
        self.handle = open(self.path, "wb", buffering=0)

    def write(self, data):
        self.handle.write(data)

    def close(self):
        if self.handle:
            self.handle.close()
            self.handle = None


class PageReplacement(Matrix):
    """The page is written aside and replaces the old one only when whole:
    whatever ends a run early, the old page stays and nothing is left."""

    def test_failed_reads_keep_the_old_page(self):
        def endless_job_file(site):
            os.symlink("/proc/self/mem", site.path("job.txt"))

        # /proc/self/mem is zem's own memory: reading it from offset 0 is an
        # I/O error.
        table = [
            ("a read error in the article", b"/proc/self/mem",
             CONVERTING + read_failure(b"/proc/self/mem")),
            ("a NUL byte in the article's name", b"in.txt\0x", open_failure(b"in.txt\0x")),
            ("a NUL byte in the page's name", b"in.txt", open_failure(b"out.html\0x"),
             b"out.html\0x"),
        ]

        def check(article, console, output=b"out.html"):
            self.site.job(input_name=article, output_name=output)
            self.site.remember_entries()
            status, written, errors = self.site.run("job.txt")
            self.assertEqual((status, written, errors), (1, WELCOME + ATTEMPTING + console, b""))
            self.assert_article_kept()
            self.assert_old_page_kept()
            self.assert_nothing_left_behind()

        self.each_row(table, check)

    def test_job_file_read_error(self):
        self.prepare()
        os.symlink("/proc/self/mem", self.site.path("job.txt"))
        self.site.remember_entries()
        status, written, _ = self.site.run("job.txt")
        self.assertEqual((status, written), (1, WELCOME + ATTEMPTING + read_failure(b"job.txt")))
        self.assert_old_page_kept()
        self.assert_nothing_left_behind()

    def test_names_with_a_nul_byte_from_the_dialogue(self):
        table = [
            ("article", b"in.txt\0x\n\n\n\n\nout.html\n", open_failure(b"in.txt\0x")),
            ("page", b"in.txt\n\n\n\n\nout.html\0x\n", open_failure(b"out.html\0x")),
        ]

        def check(answers, failure):
            self.site.remember_entries()
            status, written, _ = self.site.run(stdin=answers)
            self.assertEqual((status, written), (1, dialogue_console() + failure))
            self.assert_old_page_kept()
            self.assert_nothing_left_behind()

        self.each_row(table, check)

    def test_signals_during_the_conversion(self):
        table = [(signal.Signals(number).name, number)
                 for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]

        def check(number):
            feed = Feed(self.site)
            self.addCleanup(feed.close)
            self.site.job(input_name=b"in.fifo")
            self.site.remember_entries()
            process = self.site.start("job.txt")
            self.addCleanup(process.kill)
            feed.open()
            # More than one block of the page: zem has written to the new page
            # (and the console line before it) and waits for more.
            feed.write(ARTICLE * 20000)
            poll(lambda: any(os.path.getsize(self.site.path(name)) > 0
                             for name in self.site.pending_pages()),
                 lambda: "the new page to be written")
            process.send_signal(number)
            self.assertEqual(process.wait(timeout=DEADLINE), -number)
            self.assertEqual(process.stdout.read(), WELCOME + ATTEMPTING + CONVERTING)
            self.assert_old_page_kept()
            self.assert_nothing_left_behind()

        self.each_row(table, check)

    def test_new_page_made_under_its_own_name(self):
        """A page that did not exist is written under its own name, with no
        file aside; an ending removes it, but not the file that has taken
        the name meanwhile (another run's whole page)."""
        def name_taken(site):
            site.write("other.html", OLD_PAGE)
            os.rename(site.path("other.html"), site.path("new.html"))

        table = [
            ("the run ended", None, None),
            ("the name taken by another file meanwhile", name_taken, OLD_PAGE),
        ]

        def check(meddle, left):
            feed = Feed(self.site)
            self.addCleanup(feed.close)
            self.site.job(input_name=b"in.fifo", output_name=b"new.html")
            self.site.remember_entries()
            process = self.site.start("job.txt")
            self.addCleanup(process.kill)
            feed.open()
            feed.write(ARTICLE * 20000)
            poll(lambda: os.path.exists(self.site.path("new.html")) and
                 os.path.getsize(self.site.path("new.html")) > 0,
                 lambda: "the new page to be written")
            self.assertEqual(self.site.pending_pages(), ["new.html"])
            if meddle:
                meddle(self.site)
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=DEADLINE), -signal.SIGTERM)
            if left is None:
                self.assert_nothing_left_behind()
            else:
                self.assertEqual(self.site.read("new.html"), left)
                self.assertEqual(self.site.pending_pages(), ["new.html"])

        self.each_row(table, check)

    def test_concurrent_runs_leave_one_whole_page(self):
        self.prepare()
        feeds = []
        for name in ("a", "b"):
            feeds.append(Feed(self.site, name + ".fifo"))
            self.addCleanup(feeds[-1].close)
            self.site.job(input_name=name.encode() + b".fifo", title=name.encode(),
                          name=name + ".job")
        self.site.remember_entries()
        runs = []
        for name, feed in zip(("a", "b"), feeds):
            runs.append(self.site.start(name + ".job"))
            self.addCleanup(runs[-1].kill)
            feed.open()
            feed.write(ARTICLE * 1000)
        # Both pages are being written aside; they end in turn, and each
        # replaces the page whole.
        poll(lambda: len(self.site.pending_pages()) == 2, lambda: "both new pages to be created")
        for feed, run, title in zip(feeds, runs, (b"a", b"b")):
            feed.write(ARTICLE)
            feed.close()
            self.assertEqual(run.wait(timeout=DEADLINE), 0)
            self.assertEqual(self.site.read("out.html"),
                             page(title=title, body=b"<p>" + BODY[3:] * 1001))
        self.assert_nothing_left_behind()

    def test_full_disk(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        disk = tempfile.mkdtemp(prefix="zem-full-")
        self.addCleanup(os.rmdir, disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + mounted.stderr.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        self.prepare()
        self.site.write("in.txt", ARTICLE * 20000)  # a page of about 600 KB
        target = os.path.join(disk, "out.html").encode()
        with open(target, "wb") as handle:
            handle.write(OLD_PAGE)
        self.site.job(output_name=target)
        status, written, _ = self.site.run("job.txt")
        self.assertEqual((status, written), (1, WELCOME + ATTEMPTING + CONVERTING +
                                             write_failure(target)))
        with open(target, "rb") as handle:
            self.assertEqual(handle.read(), OLD_PAGE)
        self.assertEqual(os.listdir(disk), ["out.html"])

    def test_pages_written_whole(self):
        def keep_bits(site):
            os.chmod(site.path("out.html"), 0o640)

        def link(site):
            os.mkdir(site.path("pages"))
            os.rename(site.path("out.html"), site.path("pages/real.html"))
            os.symlink("pages/real.html", site.path("out.html"))

        def fixed_folder(site):
            # A folder that takes no new file, holding a page that may be
            # written: the page is written in place.
            os.mkdir(site.path("fixed"))
            site.write("fixed/out.html", OLD_PAGE)
            os.chmod(site.path("fixed/out.html"), 0o666)
            os.chmod(site.path("fixed"), 0o555)
            os.chmod(site.dir, 0o755)

        table = [
            # (row, page name, preparation, where the page lands, its mode or None, other files)
            ("permission bits kept", b"out.html", keep_bits, "out.html", 0o640, []),
            ("a symbolic link's target replaced", b"out.html", link, "pages/real.html", None,
             ["pages"]),
            ("a folder that takes no new file", b"fixed/out.html", fixed_folder,
             "fixed/out.html", 0o666, ["fixed"]),
        ]

        def check(output, preparation, lands, mode, others):
            self.site.job(output_name=output)
            preparation(self.site)
            self.site.remember_entries()
            as_user = as_nobody if os.geteuid() == 0 and output.startswith(b"fixed") else None
            status, written, _ = self.site.run("job.txt", preexec_fn=as_user)
            self.assertEqual((status, written), (0, SUCCESS))
            self.assertEqual(self.site.read(lands), page(body=BODY))
            if mode is not None:
                self.assertEqual(os.stat(self.site.path(lands)).st_mode & 0o7777, mode)
            if lands != "out.html" and output == b"out.html":
                self.assertTrue(os.path.islink(self.site.path("out.html")))
            self.assert_nothing_left_behind()
            for folder in others:
                self.assertEqual(self.site.entries(folder), ["out.html" if folder == "fixed" else
                                                             "real.html"])

        self.each_row(table, check)

    def test_page_that_may_not_be_written_is_not_replaced(self):
        self.prepare()
        os.chmod(self.site.path("out.html"), 0o444)
        os.chmod(self.site.dir, 0o777)  # the folder would take a new file
        self.site.job()
        self.site.remember_entries()
        status, written, _ = self.site.run(
            "job.txt", preexec_fn=as_nobody if os.geteuid() == 0 else None)
        self.assertEqual((status, written), (1, WELCOME + ATTEMPTING + open_failure(b"out.html")))
        self.assert_old_page_kept()
        self.assert_nothing_left_behind()

    def test_devices_and_fifos_are_written_in_place(self):
        self.prepare()
        self.site.remember_entries()
        os.mkfifo(self.site.path("page.fifo"))
        received = []

        def drain():
            with open(self.site.path("page.fifo"), "rb") as handle:
                received.append(handle.read())

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        self.site.job(output_name=b"page.fifo")
        status, written, _ = self.site.run("job.txt")
        reader.join(timeout=DEADLINE)
        self.assertEqual((status, written, received), (0, SUCCESS, [page(body=BODY)]))
        # The null device is never "the same file": it may be article and page.
        self.site.job(input_name=b"/dev/null", output_name=b"/dev/null")
        self.assertEqual(self.site.run("job.txt")[:2], (0, SUCCESS))
        self.assert_old_page_kept()
        self.assertEqual(self.site.entries(), sorted(self.site.known | {"job.txt", "page.fifo"}))


class ArticleChanges(Matrix):
    """An article that changes while it is read gives no page. The page is a
    FIFO that the test reads, so that zem waits, its article half read, until
    the test has changed the article."""

    def test_article_changed_while_read(self):
        lines = [b"line %06d of the article\r\n" % number for number in range(100000)]
        article = b"".join(lines)  # 2.6 MB: more than zem reads before it writes

        def cut_short(path):
            os.truncate(path, 100)

        def cut_in_the_middle(path):
            os.truncate(path, len(article) // 2 + 12345)

        def rewrite(path):
            with open(path, "r+b") as handle:
                handle.write(article.upper())

        # The option mode reads the article through its own loop: the same
        # changes give the same failure there.
        job_mode = (("job.txt",), WELCOME + ATTEMPTING + CONVERTING + read_failure(b"in.txt"), b"")
        option_mode = (("-o", "page.fifo", "in.txt"), b"",
                       b"zem: in.txt: cannot read: the article changed while it was read\n")
        table = [
            ("cut short", cut_short, job_mode),
            ("cut in the middle", cut_in_the_middle, job_mode),
            ("rewritten in place", rewrite, job_mode),
            ("option mode, cut short", cut_short, option_mode),
            ("option mode, cut in the middle", cut_in_the_middle, option_mode),
            ("option mode, rewritten in place", rewrite, option_mode),
        ]

        def check(change, mode):
            arguments, console, errors = mode
            self.site.write("in.txt", article)
            hour_ago = os.stat(self.site.path("in.txt")).st_mtime - 3600
            os.utime(self.site.path("in.txt"), (hour_ago, hour_ago))
            os.mkfifo(self.site.path("page.fifo"))
            self.site.job(output_name=b"page.fifo")
            process = self.site.start(*arguments)
            self.addCleanup(process.kill)
            with open(self.site.path("page.fifo"), "rb") as fifo:
                fifo.read(4096)  # zem has begun to write: the article is half read
                change(self.site.path("in.txt"))
                fifo.read()
            self.assertEqual(process.wait(timeout=DEADLINE), 1)
            self.assertEqual(process.stdout.read(), console)
            self.assertEqual(process.stderr.read(), errors)

        self.each_row(table, check)

    def test_files_that_report_no_size(self):
        with open("/proc/version", "rb") as handle:
            version = handle.read()
        self.prepare()
        self.site.job(input_name=b"/proc/version")
        self.assertEqual(self.site.run("job.txt")[:2], (0, SUCCESS))
        self.assertEqual(self.site.read("out.html"),
                         page(body=b"<p>" + version.rstrip(b"\n") + b"\r\n"))


class MemoryLimit(Matrix):
    """A line longer than the memory left ends the run with the read failure
    line, never an abort."""

    LIMIT = 256 << 20

    def limited(self):
        resource.setrlimit(resource.RLIMIT_AS, (self.LIMIT, self.LIMIT))

    def test_endless_lines(self):
        status, _, errors = self.site.run("--version", preexec_fn=self.limited)
        if status != 0:  # a sanitizer's shadow memory needs more than the limit
            self.skipTest("zem does not start under a memory limit: " +
                          errors.decode(errors="replace")[:200])
        table = [
            ("article", [], b"/dev/zero", CONVERTING + read_failure(b"/dev/zero")),
            ("job file", ["/dev/zero"], None, read_failure(b"/dev/zero")),
        ]

        def check(arguments, article, failure):
            self.site.job(input_name=article or b"in.txt")
            self.site.remember_entries()
            status, written, errors = self.site.run(*(arguments or ["job.txt"]),
                                                    preexec_fn=self.limited)
            self.assertEqual((status, written, errors), (1, WELCOME + ATTEMPTING + failure, b""))
            self.assert_old_page_kept()
            self.assert_nothing_left_behind()

        self.each_row(table, check)


class ConsoleDescriptors(Matrix):
    """The console's descriptors are never a file's, and the page is never
    the file the console writes to."""

    def test_closed_console_descriptors(self):
        table = [
            ("input and output closed", 'exec "$0" job.txt <&- >&-'),
            ("all three closed", 'exec "$0" job.txt <&- >&- 2>&-'),
            ("output closed", 'exec "$0" job.txt >&- </dev/null'),
        ]

        def check(script):
            self.site.job()
            self.site.remember_entries()
            result = subprocess.run(["sh", "-c", script, self.site.program], cwd=self.site.dir,
                                    capture_output=True, timeout=DEADLINE)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(self.site.read("out.html"), page(body=BODY))
            self.assert_nothing_left_behind()

        self.each_row(table, check)

    def test_page_is_the_console_output(self):
        table = [("/dev/stdout", b"/dev/stdout"), ("the file by its name", b"log.txt")]

        def check(output):
            self.site.job(output_name=output)
            self.site.write("log.txt", b"")
            self.site.remember_entries()
            result = subprocess.run(["sh", "-c", 'exec "$0" job.txt > log.txt', self.site.program],
                                    cwd=self.site.dir, stdin=subprocess.DEVNULL, timeout=DEADLINE)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(self.site.read("log.txt"),
                             WELCOME + ATTEMPTING + open_failure(output))
            self.assert_old_page_kept()
            self.assert_nothing_left_behind()

        self.each_row(table, check)


class OptionModeStreams(Matrix):
    """The option mode and the standard streams: a page named by a descriptor
    goes through that descriptor, and a stream that is not there is a
    failure, never an empty article or a page taken."""

    def shell(self, script, stdin=subprocess.DEVNULL):
        return subprocess.run(["sh", "-c", script, self.site.program], cwd=self.site.dir,
                              stdin=stdin, capture_output=True, timeout=DEADLINE)

    def test_pages_named_by_a_descriptor_are_written_through_it(self):
        expected = page(b"in", body=BODY)
        table = [
            # (row, script, the page's destination: "stdout", "stderr" or a file)
            ("/dev/stdout into a pipe", 'exec "$0" --unsafe -o /dev/stdout in.txt', "stdout"),
            ("/dev/stderr into a pipe", 'exec "$0" --unsafe -o /dev/stderr in.txt', "stderr"),
            ("/dev/fd/1 into a pipe", 'exec "$0" --unsafe -o /dev/fd/1 in.txt', "stdout"),
            ("/dev/stdout appended to a log",
             'exec "$0" --unsafe -o /dev/stdout in.txt >> log.html', "log.html"),
            ("/proc/self/fd/3 appended to a log",
             'exec "$0" --unsafe -o /proc/self/fd/3 in.txt 3>> log.html', "log.html"),
            ("a link to /dev/stdout appended to a log",
             'exec "$0" --unsafe -o link.html in.txt >> log.html', "log.html"),
        ]

        def check(script, destination):
            self.site.write("log.html", OLD_PAGE)
            os.symlink("/dev/stdout", self.site.path("link.html"))
            self.site.remember_entries()
            result = self.shell(script)
            self.assertEqual(result.returncode, 0, result.stderr)
            streams = {"stdout": result.stdout, "stderr": result.stderr}
            if destination in streams:
                self.assertEqual(streams[destination], expected)
                self.assertEqual(self.site.read("log.html"), OLD_PAGE)
            else:
                self.assertEqual(self.site.read(destination), OLD_PAGE + expected)
            self.assertEqual(os.readlink(self.site.path("link.html")), "/dev/stdout")
            self.assert_article_kept()
            self.assert_old_page_kept()
            self.assert_nothing_left_behind()

        self.each_row(table, check)

    def test_a_closed_standard_stream_is_a_failure(self):
        table = [
            # (row, script, the line's start, what must not be there)
            ("output closed", 'exec "$0" -v -- in.txt >&-',
             b"zem: standard output: cannot write: ", b"bytes written"),
            ("output closed, named /dev/stdout", 'exec "$0" -v -o /dev/stdout in.txt >&-',
             b"zem: /dev/stdout: cannot write: ", b"bytes written"),
            ("input closed", 'exec "$0" -o out.html - <&-',
             b"zem: standard input: cannot read: ", None),
            ("input closed, no article named", 'exec "$0" -o out.html <&-',
             b"zem: standard input: cannot read: ", None),
        ]

        def check(script, start, absent):
            self.site.remember_entries()
            result = self.shell(script)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
            self.assertTrue(result.stderr.startswith(start), result.stderr)
            if absent is not None:
                self.assertNotIn(absent, result.stderr)
            self.assert_old_page_kept()
            self.assert_nothing_left_behind()
        self.each_row(table, check)
        # A stream the run does not use may well be closed.
        self.prepare()
        result = self.shell('exec "$0" --unsafe -o out.html in.txt <&- >&-')
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.site.read("out.html"), page(b"in", body=BODY))


class OptionModeLimits(Matrix):
    """Limits on threads, descriptors and memory cost a batch time, never
    articles: the pages are those of a run on one thread."""

    def articles(self, count, line=b"[b]post %d[/b] :)\r\n"):
        """Writes the articles; gives their names and their pages from a run
        on one thread without limits."""
        names = []
        for number in range(count):
            names.append("post%d.txt" % number)
            self.site.write(names[-1], line % number if b"%d" in line else line)
        status, _, errors = self.site.run("--unsafe", "-j", "1", "-o", "expected", *names)
        self.assertEqual((status, errors), (0, b""))
        pages = {name: self.site.read("expected/" + name[:-4] + ".html") for name in names}
        shutil.rmtree(self.site.path("expected"))
        return names, pages

    def assert_all_converted(self, pages, result, folder="pages"):
        self.assertEqual(result, (0, b"", b""))
        self.assertEqual(sorted(os.listdir(self.site.path(folder))),
                         sorted(name[:-4] + ".html" for name in pages))
        for name, expected in pages.items():
            self.assertEqual(self.site.read(os.path.join(folder, name[:-4] + ".html")), expected,
                             name)
        self.assertEqual([entry for entry in self.site.entries() + self.site.entries(folder)
                          if entry.startswith(".zem-")], [])

    def test_threads_that_cannot_be_made(self):
        # Each new thread asks for a stack of the stack limit's size, which
        # the address space limit cannot give: none at all, or a few.
        def threads_limited(stack):
            def limit():
                resource.setrlimit(resource.RLIMIT_STACK, (stack, stack))
                resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
                if os.geteuid() != 0:
                    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            return limit

        status, _, errors = self.site.run("--version", preexec_fn=threads_limited(2 << 30))
        if status != 0:  # a sanitizer's shadow memory needs more than the limit
            self.skipTest("zem does not start under a memory limit: " +
                          errors.decode(errors="replace")[:200])
        table = [("no thread", 2 << 30, []), ("a few threads", 200 << 20, []),
                 ("no thread, -j 8", 2 << 30, ["-j", "8"])]

        def check(stack, jobs):
            names, pages = self.articles(40)
            self.assert_all_converted(pages, self.site.run(
                "--unsafe", *jobs, "-o", "pages", *names, preexec_fn=threads_limited(stack)))

        self.each_row(table, check)

    def test_few_descriptors_many_workers(self):
        def descriptors_limited():
            resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40))

        names, pages = self.articles(300)
        self.assert_all_converted(pages, self.site.run("--unsafe", "-j", "64", "-o", "pages",
                                                       *names, preexec_fn=descriptors_limited))

    def test_memory_for_one_long_line_at_a_time(self):
        # Six articles of one 12 MiB line each, where the memory holds one
        # such line at a time: those that fail beside the others are
        # converted again, alone, after them.
        limit = 100 << 20

        def memory_limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        status, _, errors = self.site.run("--version", preexec_fn=memory_limited)
        if status != 0:
            self.skipTest("zem does not start under a memory limit: " +
                          errors.decode(errors="replace")[:200])
        names, pages = self.articles(6, b"[b]word[/b] " * (1 << 20) + b"\r\n")
        for jobs in ("1", "6"):
            with self.subTest(jobs=jobs):
                self.assert_all_converted(pages, self.site.run(
                    "--unsafe", "-j", jobs, "-o", "pages-j" + jobs, *names,
                    preexec_fn=memory_limited), "pages-j" + jobs)


# Starts zem in a process group of its own at a terminal that the launcher
# (the session leader) holds in its foreground: zem runs in the background.
# Exit status 3 tells that zem was stopped for touching the terminal.
BACKGROUND_LAUNCHER = """
import fcntl, os, sys, termios
os.setsid()
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.execv(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(child, child)
except OSError:
    pass
_, status = os.waitpid(child, os.WUNTRACED)
if os.WIFSTOPPED(status):
    os.kill(child, 9)
    sys.exit(3)
sys.exit(os.waitstatus_to_exitcode(status))
"""


class TerminalNames(Matrix):
    def test_control_bytes_in_names(self):
        table = [
            ("window title", b"\x1b]2;owned\x07", b"?]2;owned?"),
            ("hidden cursor", b"\x1b[?25l.txt", b"?[?25l.txt"),
            ("tab and DEL", b"a\tb\x7f", b"a?b?"),
        ]

        def check(name, shown):
            self.site.job(input_name=name)
            terminal = Terminal(self.site, "job.txt")
            self.addCleanup(terminal.close)
            line = open_failure(shown).rstrip()
            terminal.wait_for_keys(line)
            os.write(terminal.master, b"x")
            self.assertEqual(terminal.wait(), 1)
            self.assertEqual(terminal.output.replace(b"\r\r\n", b"\r\n"),
                             WELCOME + ATTEMPTING + open_failure(shown))
            # To a pipe the bytes stay as they are.
            self.assertEqual(self.site.run("job.txt")[:2],
                             (1, WELCOME + ATTEMPTING + open_failure(name)))
            self.assert_old_page_kept()

        self.each_row(table, check)

    def test_background_run_leaves_the_terminal_alone(self):
        self.prepare()
        self.site.job()
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)
        chunks = []

        def read():
            while True:
                try:
                    piece = os.read(master, 4096)
                except OSError:
                    return
                if not piece:
                    return
                chunks.append(piece)

        threading.Thread(target=read, daemon=True).start()
        result = subprocess.run([sys.executable, "-c", BACKGROUND_LAUNCHER, self.site.program,
                                 "job.txt"], stdin=slave, stdout=slave, stderr=slave,
                                cwd=self.site.dir, timeout=DEADLINE)
        self.assertEqual(result.returncode, 0, "3: zem was stopped for touching the terminal")
        self.assertEqual(termios.tcgetattr(slave), before)
        self.assertEqual(self.site.read("out.html"), page(body=BODY))
        poll(lambda: b"".join(chunks).replace(b"\r\r\n", b"\r\n") == SUCCESS,
             lambda: "the console to show " + repr(SUCCESS) + ", not " + repr(b"".join(chunks)))


class BatchInterrupted(SiteTest):
    """Ctrl+C or kill in the middle of a batch on many threads: whatever the
    moment, no file aside is left, every old page is either as it was or the
    whole new page, and every new page is whole or absent."""

    ARTICLES = 600
    ROUNDS = 100

    def test_batches_interrupted_at_random_moments(self):
        names = []
        for index in range(self.ARTICLES):
            name = "a%04d.txt" % index
            body = b"[b]article %d[/b] :) [i]words[/i]\r\n" % index
            self.site.write(name, body * (20 + index % 50))
            names.append(name)
        pages = [name[:-4] + ".html" for name in names]
        old = {page_name: b"old page " + page_name.encode() + b"\r\n"
               for page_name in pages[::3]}
        command = [self.site.program, "-j", "16", "-o", "out", *names]

        def fresh_output():
            shutil.rmtree(self.site.path("out"), ignore_errors=True)
            os.mkdir(self.site.path("out"))
            for page_name, text in old.items():
                self.site.write(os.path.join("out", page_name), text)

        fresh_output()
        started = time.monotonic()
        self.assertEqual(subprocess.run(command, cwd=self.site.dir).returncode, 0)
        duration = time.monotonic() - started
        whole = {page_name: self.site.read(os.path.join("out", page_name)) for page_name in pages}
        seed = random.randrange(1 << 30)
        chance = random.Random(seed)
        ended_early = 0
        for round_index in range(self.ROUNDS):
            fresh_output()
            number = chance.choice((signal.SIGINT, signal.SIGTERM))
            delay = chance.uniform(0, duration)
            started = time.monotonic()
            process = subprocess.Popen(command, cwd=self.site.dir, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            process.send_signal(number)
            status = process.wait(timeout=DEADLINE)
            ended_early += status == -number
            if status == 0:
                # The run ended before the signal: the moments to come are
                # drawn within the shortest whole run seen.
                duration = min(duration, time.monotonic() - started)
            where = "round %d (seed %d): %s after %.3f s" % (round_index, seed, number.name, delay)
            self.assertIn(status, (0, -number), where)
            left = os.listdir(self.site.path("out"))
            self.assertEqual([name for name in left if name not in whole], [], where)
            for page_name in left:
                written = self.site.read(os.path.join("out", page_name))
                self.assertIn(written, (whole[page_name], old.get(page_name)), where + ": " + page_name)
            for page_name in old:
                self.assertIn(page_name, left, where)
        # The moments fell inside the runs, not only after them.
        self.assertGreater(ended_early, self.ROUNDS // 10)


if __name__ == "__main__":
    unittest.main()
