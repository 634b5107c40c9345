import re
import unittest

from zemtest import SiteTest, open_failure

JOB_FILE_LINES = [b"input file name", b"output file name", b"title", b"copyright message",
                  b"emoticon answer", b"author"]


class HelpAndVersion(SiteTest):
    def test_help_names_the_modes_the_job_file_lines_in_order_and_the_exit_statuses(self):
        for option in ("--help", "-h"):
            with self.subTest(option):
                status, console, _ = self.site.run(option)
                self.assertEqual(status, 0)
                self.assertTrue(console.startswith(b"Usage: zem [JOBFILE]\r\n"), console)
                numbered = re.findall(rb"^  \d\. ([a-z]+(?: [a-z]+)*)", console, re.MULTILINE)
                self.assertEqual(numbered, JOB_FILE_LINES)
                self.assertIn(b"program", console)  # where relative names are looked up
                self.assertRegex(console, rb"Exit status: 0 .*, 1 ")

    def test_version_is_one_line(self):
        status, console, _ = self.site.run("--version")
        self.assertEqual(status, 0)
        self.assertRegex(console, rb"\Azem \d+\.\d+\.\d+\r\n\Z")

    def test_options_count_only_as_the_sole_argument(self):
        # Anything else is job-file mode, and the first argument names the job file.
        for arguments, job_file in ((["--help", "x"], b"--help"), (["x", "--help"], b"x"),
                                    (["--version", "-h"], b"--version"), (["--HELP"], b"--HELP"),
                                    (["-help"], b"-help")):
            with self.subTest(arguments):
                status, console, _ = self.site.run(*arguments)
                self.assertEqual(status, 1)
                self.assertTrue(console.endswith(open_failure(job_file)), console)

    def test_a_job_file_named_like_an_option_is_reached_by_its_path(self):
        self.site.write("in.txt", b"a\r\n")
        self.site.job(name="--help")
        status, _, _ = self.site.run("./--help")
        self.assertEqual(status, 0)
        self.assertTrue(self.site.read("out.html").startswith(b"<html>"))


if __name__ == "__main__":
    unittest.main()
