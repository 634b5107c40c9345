"""File names on Windows: bytes from the job file and the command line become
UTF-16 names, read as UTF-8 when they are valid UTF-8 and in the code page
otherwise (the ANSI code page here, since the tests run without a console);
slash and backslash both separate directories."""

import os
import unittest

from zemtest import ATTEMPTING, CONVERTING, FINISHED, WELCOME, SiteTest, open_failure, page

ARTICLE = b"caf\xc3\xa9\r\n"
BODY = b"<p>caf\xc3\xa9\r\n"


class WindowsNames(SiteTest):
    def convert_named(self, input_name, output_name, on_disk_input, on_disk_output,
                      job_name="job.txt"):
        os.makedirs(self.site.path("sub"), exist_ok=True)
        self.site.write(on_disk_input, ARTICLE)
        self.site.job(input_name=input_name, output_name=output_name, title=b"T", name=job_name)
        status, console, _ = self.site.run(job_name)
        self.assertEqual((status, console), (0, WELCOME + ATTEMPTING + CONVERTING + FINISHED))
        self.assertEqual(self.site.read(on_disk_output), page(b"T", body=BODY))

    def test_names_reach_their_files(self):
        rows = [
            # (input name, output name, file on disk for each)
            (b"\xc3\xbc.txt", b"\xd0\xb6.html", "\u00fc.txt", "\u0436.html"),  # UTF-8
            (b"\xfc2.txt", b"\xe92.html", "\u00fc2.txt", "\u00e92.html"),  # Windows-1252
            (b"sub\\in.txt", b"sub/out.html", "sub/in.txt", "sub/out.html"),
            (b"sub/in2.txt", b"sub\\out2.html", "sub/in2.txt", "sub/out2.html"),
        ]
        for input_name, output_name, on_disk_input, on_disk_output in rows:
            with self.subTest(input_name=input_name):
                self.convert_named(input_name, output_name, on_disk_input, on_disk_output)

    def test_job_file_named_beyond_the_ansi_code_page(self):
        self.convert_named(b"in.txt", b"out.html", "in.txt", "out.html",
                           job_name="\u0436ob.txt")

    def test_output_that_is_the_input_by_another_spelling_is_refused(self):
        self.site.write("in.txt", ARTICLE)
        self.site.job(input_name=b"in.txt", output_name=b".\\IN.TXT")
        status, console, _ = self.site.run("job.txt")
        self.assertEqual(status, 1)
        self.assertEqual(console, WELCOME + ATTEMPTING + open_failure(b".\\IN.TXT"))
        self.assertEqual(self.site.read("in.txt"), ARTICLE)


if __name__ == "__main__":
    unittest.main()
