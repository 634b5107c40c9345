import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from zemtest import (EMULATOR, ATTEMPTING, CONVERTING, FINISHED, WELCOME, SiteTest, open_failure, page,
                     write_failure)

SUCCESS = WELCOME + ATTEMPTING + CONVERTING + FINISHED


class JobFileMode(SiteTest):
    def test_converts_article_with_all_settings(self):
        status, console, written = self.site.convert(
            b"a\r\n\r\nb\r\n", title=b"T", author=b"Ann", copyright=b"Free to share.")
        self.assertEqual(status, 0)
        self.assertEqual(console, SUCCESS)
        self.assertEqual(written, page(b"T", b"Ann", b"Free to share.",
                                       b"<p>a\r\n</p>\r\n\r\n<p>\r\nb\r\n"))

    def test_job_file_lines_in_their_order(self):
        # Lines as LF, CR LF and CR CR LF; the seventh line and on are never read.
        self.site.write("in.txt", b"x")
        self.site.write("job.txt", b"in.txt\nout.html\r\nTitle\r\r\nCopy\nn\nAuthor\nextra\n")
        status, console, _ = self.site.run("job.txt")
        self.assertEqual((status, console), (0, SUCCESS))
        self.assertEqual(self.site.read("out.html"), page(b"Title", b"Author", b"Copy", b"<p>x\r\n"))

    def test_three_line_job_file(self):
        self.site.write("in.txt", b":)")
        self.site.write("job.txt", b"in.txt\r\nout.html\r\nT")
        status, console, _ = self.site.run("job.txt")
        self.assertEqual((status, console), (0, SUCCESS))
        self.assertEqual(self.site.read("out.html"), page(b"T", body=b"<p>:)\r\n"))

    def test_empty_input_gives_head_and_foot(self):
        status, console, written = self.site.convert(b"", title=b"T")
        self.assertEqual((status, console), (0, SUCCESS))
        self.assertEqual(written, page(b"T", body=b""))

    def test_arguments(self):
        self.site.write("in.txt", b"x")
        self.site.job(title=b"first")
        self.site.job(title=b"second", name="other.txt")
        if not EMULATOR:  # Windows names cannot end in a blank
            self.site.job(title=b"blank", name=" ")
        for arguments, title in [(["job.txt", "other.txt"], b"first"),
                                 (["job.txt", ""], b"first"),
                                 *([] if EMULATOR else [([" "], b"blank")]),
                                 (["other.txt", "job.txt", "x"], b"second")]:
            with self.subTest(arguments=arguments):
                status, console, _ = self.site.run(*arguments)
                self.assertEqual((status, console), (0, SUCCESS))
                self.assertEqual(self.site.read("out.html"), page(title, body=b"<p>x\r\n"))

    def test_backslash_separates_directories(self):
        os.mkdir(self.site.path("sub"))
        self.site.write("sub/in.txt", b"x")
        self.site.job(input_name=b"sub\\in.txt", output_name=b"sub\\out.html",
                      name="sub/job.txt")
        status, console, _ = self.site.run("sub\\job.txt")
        self.assertEqual((status, console), (0, SUCCESS))
        self.assertEqual(self.site.read("sub/out.html"), page(body=b"<p>x\r\n"))

    @unittest.skipIf(EMULATOR, "the emulator is started, not the program by its path")
    def test_names_resolve_against_the_program_directory(self):
        # Input and output beside the program, the job file in the starting directory.
        start = tempfile.mkdtemp(prefix="zem-start-")
        self.addCleanup(shutil.rmtree, start, ignore_errors=True)
        self.site.write("in.txt", b"beside the program")
        with open(os.path.join(start, "in.txt"), "wb") as handle:
            handle.write(b"in the starting directory")
        with open(os.path.join(start, "job.txt"), "wb") as handle:
            handle.write(b"in.txt\r\nout.html\r\n")
        relative = os.path.relpath(self.site.program, start)
        env = dict(os.environ, PATH=self.site.dir + os.pathsep + os.environ.get("PATH", ""))
        for program in [self.site.program, relative, os.path.basename(self.site.program)]:
            with self.subTest(program=program):
                result = subprocess.run([program, "job.txt"], cwd=start, env=env,
                                        capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stdout), (0, SUCCESS))
                self.assertEqual(self.site.read("out.html"),
                                 page(body=b"<p>beside the program\r\n"))
                self.assertFalse(os.path.exists(os.path.join(start, "out.html")))
                os.remove(self.site.path("out.html"))

    @unittest.skipIf(EMULATOR, "a backslash separates directories on Windows")
    def test_program_in_a_folder_whose_name_holds_a_backslash(self):
        folder = self.site.path("we\\ird")
        os.mkdir(folder)
        program = shutil.copy2(self.site.program, folder)
        with open(os.path.join(folder, "in.txt"), "wb") as handle:
            handle.write(b"x")
        self.site.job()
        result = subprocess.run([program, "job.txt"], cwd=self.site.dir, capture_output=True,
                                timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, SUCCESS))
        with open(os.path.join(folder, "out.html"), "rb") as handle:
            self.assertEqual(handle.read(), page(body=b"<p>x\r\n"))


class Failures(SiteTest):
    def assertFails(self, arguments, console):
        status, written, _ = self.site.run(*arguments)
        self.assertEqual((status, written), (1, console))

    def test_missing_job_file_is_named(self):
        self.assertFails(["nojob.txt"], WELCOME + ATTEMPTING + open_failure(b"nojob.txt"))
        self.assertFails([" "], WELCOME + ATTEMPTING + open_failure(b" "))
        # Two empty arguments join to a blank, which selects the job file: the
        # first argument, which is empty.
        self.assertFails(["", ""], WELCOME + ATTEMPTING + open_failure(b""))

    def test_missing_input_leaves_the_output_untouched(self):
        self.site.write("out.html", b"keep me")
        self.site.job(input_name=b"missing.txt")
        self.assertFails(["job.txt"], WELCOME + ATTEMPTING + open_failure(b"missing.txt"))
        self.assertEqual(self.site.read("out.html"), b"keep me")

    def test_empty_input_name(self):
        self.site.job(input_name=b"")
        self.assertFails(["job.txt"], WELCOME + ATTEMPTING + open_failure(b""))

    def test_input_that_is_a_directory(self):
        os.mkdir(self.site.path("folder"))
        self.site.job(input_name=b"folder")
        self.assertFails(["job.txt"], WELCOME + ATTEMPTING + open_failure(b"folder"))

    def test_output_that_cannot_be_created(self):
        self.site.write("in.txt", b"x")
        os.mkdir(self.site.path("folder"))
        for name in [b"no/such/dir/out.html", b"", b"folder"]:
            with self.subTest(name=name):
                self.site.job(output_name=name)
                self.assertFails(["job.txt"], WELCOME + ATTEMPTING + open_failure(name))
                self.assertEqual(self.site.read("in.txt"), b"x")

    def test_failed_write_is_reported(self):
        self.site.write("in.txt", b"x\r\n" * 1000)
        self.site.job(output_name=b"/dev/full")
        self.assertFails(["job.txt"], WELCOME + ATTEMPTING + CONVERTING + write_failure(b"/dev/full"))

    def test_output_naming_the_input_is_refused(self):
        article = b"the article\r\n"
        self.site.write("in.txt", article)
        os.mkdir(self.site.path("sub"))
        os.symlink(self.site.path("in.txt"), self.site.path("link.txt"))
        os.link(self.site.path("in.txt"), self.site.path("hard.txt"))
        for output in [b"in.txt", b"./sub/../in.txt", b"sub\\..\\in.txt",
                       self.site.path("in.txt").encode(), b"link.txt", b"hard.txt"]:
            with self.subTest(output=output):
                self.site.job(output_name=output)
                self.assertFails(["job.txt"], WELCOME + ATTEMPTING + open_failure(output))
                self.assertEqual(self.site.read("in.txt"), article)

    def test_symlinked_input_over_its_target_is_refused(self):
        self.site.write("in.txt", b"x")
        os.symlink(self.site.path("in.txt"), self.site.path("link.txt"))
        self.site.job(input_name=b"link.txt", output_name=b"in.txt")
        self.assertFails(["job.txt"], WELCOME + ATTEMPTING + open_failure(b"in.txt"))
        self.assertEqual(self.site.read("in.txt"), b"x")


class ArticleTakenForAJobFile(SiteTest):
    """zem post.txt reads the article as a job file. When the name on its
    first line cannot be opened and the file reads like an article (more than
    six lines, or a bracket tag of the rules), one more line on the standard
    error names the option mode; the console stays exactly as it was."""

    HINT = b"zem: to convert an article, use: zem -o post.html post.txt" + (
        b"\r\n" if EMULATOR else b"\n")

    def test_the_hint_follows_the_failure_line_only_for_an_article(self):
        self.site.write("in.txt", b"a")
        seven = b"".join(b"line %d\r\n" % number for number in range(1, 8))
        cases = [  # the job file's bytes, the console's last line, the hint
            (b"[b]Hello[/b], world\n", open_failure(b"[b]Hello[/b], world"), True),
            (seven, open_failure(b"line 1"), True),
            (b"missing.txt\nout.html\n[QUOTE=Ann]T\n", open_failure(b"missing.txt"), True),
            (b"missing.txt\nout.html\nT\nC\ny\nAnn\n", open_failure(b"missing.txt"), False),
            (b"missing[1].txt\nout.html\n[not a tag]\n", open_failure(b"missing[1].txt"), False),
            # Only a failed input: an article whose first line names a file
            # converts, and one whose page cannot be opened fails as before.
            (b"in.txt\nout.html\n[b]T[/b]\n" + seven, CONVERTING + FINISHED, False),
            (b"in.txt\nno/such/out.html\n[b]T\n", open_failure(b"no/such/out.html"), False),
        ]
        for job, console_end, hinted in cases:
            with self.subTest(job):
                self.site.write("post.txt", job)
                self.site.write("out.html", b"old page")
                status, console, error = self.site.run("post.txt")
                converted = console_end.endswith(FINISHED)
                self.assertEqual(status, 0 if converted else 1)
                self.assertEqual(console, WELCOME + ATTEMPTING + console_end)
                self.assertEqual(error, self.HINT if hinted else b"")
                self.assertEqual(self.site.read("post.txt"), job)
                if not converted:
                    self.assertEqual(self.site.read("out.html"), b"old page")

    def test_no_hint_when_the_job_file_itself_is_missing(self):
        self.assertEqual(self.site.run("post.txt"),
                         (1, WELCOME + ATTEMPTING + open_failure(b"post.txt"), b""))


class InputsWithoutSize(SiteTest):
    ARTICLE = b"a\r\n\r\nb\r\n" + b"line\r\n" * 20000

    def expected(self):
        return page(body=b"<p>a\r\n</p>\r\n\r\n<p>\r\nb\r\n" + b"line\r\n" * 20000)

    def test_fifo_input_is_read_to_its_end(self):
        os.mkfifo(self.site.path("in.fifo"))
        self.site.job(input_name=b"in.fifo")

        def feed():
            with open(self.site.path("in.fifo"), "wb") as handle:
                handle.write(self.ARTICLE)

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        status, console, _ = self.site.run("job.txt")
        writer.join(timeout=60)
        self.assertEqual((status, console), (0, SUCCESS))
        self.assertEqual(self.site.read("out.html"), self.expected())

    @unittest.skipIf(EMULATOR, "POSIX device names")
    def test_standard_input_pipe_as_the_input(self):
        self.site.job(input_name=b"/dev/stdin")
        status, console, _ = self.site.run("job.txt", stdin=self.ARTICLE)
        self.assertEqual((status, console), (0, SUCCESS))
        self.assertEqual(self.site.read("out.html"), self.expected())


if __name__ == "__main__":
    unittest.main()
