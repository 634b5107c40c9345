"""What a console tool owes its user, with the real program: line ends of the
system, and a closed pipe that ends the run as it ends any tool. The job
file's and the dialogue's console lines keep their own CR LF.
"""

import errno
import os
import re
import signal
import subprocess
import unittest

from zemtest import ATTEMPTING, CONVERTING, EMULATOR, FINISHED, WELCOME, SiteTest, page

# How the system ends the lines of the option mode's own texts.
LINE_END = b"\r\n" if EMULATOR else b"\n"
HINT = b"Try 'zem --help' for more information." + LINE_END
# 128 + 13 under wine, where there is no SIGPIPE; the signal itself elsewhere.
PIPE_STATUS = 141 if EMULATOR else -signal.SIGPIPE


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


if __name__ == "__main__":
    unittest.main()
