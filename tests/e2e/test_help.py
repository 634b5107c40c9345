import re
import unittest

from zemtest import EMULATOR, SiteTest, open_failure

# The help and the version end their lines as the system does.
LINE_END = b"\r\n" if EMULATOR else b"\n"

JOB_FILE_LINES = [b"input file name", b"output file name", b"title", b"copyright message",
                  b"emoticon answer", b"author"]


class HelpAndVersion(SiteTest):
    def test_help_names_the_modes_the_job_file_lines_in_order_and_the_exit_statuses(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                status, console, _ = self.site.run(option)
                self.assertEqual(status, 0)
                self.assertTrue(console.startswith(b"Usage: zem [OPTIONS] [--] [ARTICLE ...]"
                                                   + LINE_END + b"       zem JOBFILE" + LINE_END),
                                console)
                # The option mode first: it is what most users want.
                self.assertLess(console.index(b"--output"), console.index(b"1. input file name"))
                self.assertIn(b"./-name", console)  # how a job file named like an option is reached
                numbered = re.findall(rb"^  \d\. ([a-z]+(?: [a-z]+)*)", console, re.MULTILINE)
                self.assertEqual(numbered, JOB_FILE_LINES)
                self.assertIn(b"program", console)  # where relative names are looked up
                self.assertRegex(console, rb"Exit status: 0 .*, 1 ")

    def test_version_is_one_line(self):
        status, console, _ = self.site.run("--version")
        self.assertEqual(status, 0)
        self.assertRegex(console, rb"\Azem \d+\.\d+\.\d+" + re.escape(LINE_END) + rb"\Z")

    def test_a_first_argument_with_a_dash_selects_the_option_mode(self):
        # Only a first argument without a dash names a job file; --help, -h and
        # --version are answered in the option mode too, and anything else
        # beginning with a dash is one of its options or a usage error.
        cases = [(["x", "--help"], 1, open_failure(b"x"), b""),
                 (["--help", "x"], 0, None, b""), (["-v", "-h"], 0, None, b""),
                 (["--version", "-h"], 0, None, b""),
                 (["--HELP"], 2, b"", b"zem: unknown option '--HELP'"),
                 (["-help"], 2, b"", b"zem: unknown option '-e'")]
        for arguments, expected_status, console_end, error_start in cases:
            with self.subTest(arguments):
                status, console, error = self.site.run(*arguments)
                self.assertEqual(status, expected_status)
                if console_end is None:
                    self.assertTrue(console.startswith(b"Usage: zem "), console)
                else:
                    self.assertTrue(console.endswith(console_end), console)
                self.assertTrue(error.startswith(error_start), error)

    def test_a_job_file_named_like_an_option_is_reached_by_its_path(self):
        self.site.write("in.txt", b"a\r\n")
        self.site.job(name="--help")
        status, _, _ = self.site.run("./--help")
        self.assertEqual(status, 0)
        self.assertTrue(self.site.read("out.html").startswith(b"<html>"))


if __name__ == "__main__":
    unittest.main()
