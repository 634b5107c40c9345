"""The conversion cases of tests/cases through the real program: each
article converted in job-file mode with the case's settings, the page
compared whole (the fragment is the page without its head and foot), and
the text output of the cases that give it through the option mode."""

import unittest

import casefile
from zemtest import Site, page

# Stands for the fragment in a page, so that the head and foot can be cut
# at it: a NUL never appears in the head or the foot.
MARK = b"\0fragment\0"


class ConversionCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.cases = casefile.read_all()

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def test_cases_through_the_program(self):
        self.assertTrue(self.cases)
        # The job file's pages are those of the written markup; the safe
        # mode's cases run through the library.
        for case in (case for case in self.cases if not case.safe and case.job_file_carries):
            with self.subTest(case=repr(case)):
                status, console, written = self.site.convert(
                    case.article, title=case.title, author=case.author,
                    copyright=case.copyright, emoticons=b"y" if case.emoticons else b"n")
                self.assertEqual(status, 0, (console, self.site.last_errors))
                self.assertIsNotNone(written)
                if case.page:
                    self.assertEqual(written, case.expected)
                    continue
                head, foot = page(case.title, case.author, case.copyright, MARK).split(MARK)
                self.assertTrue(written.startswith(head) and written.endswith(foot),
                                "the page's head or foot differs")
                # The fragment closes its own last paragraph, with the foot's
                # "</p>"; an article of no line has no paragraph to close.
                closing = b"</p>\r\n" if case.article.split(b"\x1a")[0] else b""
                self.assertEqual(written[len(head):len(written) - len(foot)] + closing,
                                 case.expected)

    def test_text_output_through_the_option_mode(self):
        # Safe and unsafe alike: the option mode has both.
        texts = [case for case in self.cases if case.text is not None]
        self.assertTrue(texts)
        for case in texts:
            with self.subTest(case=repr(case)):
                arguments = ["--text"] + ([] if case.safe else ["--unsafe"]) + \
                    (["--emoticons"] if case.emoticons else []) + ["-"]
                status, written, errors = self.site.run(*arguments, stdin=case.article)
                self.assertEqual(status, 0, errors)
                self.assertEqual(written, case.text)

    def test_cases_the_job_file_cannot_carry_through_the_option_mode(self):
        # The settings of the addresses are the option mode's (and the
        # library's): those cases run there, in their own mode and output.
        cases = [case for case in self.cases if not case.job_file_carries]
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(case=repr(case)):
                status, out, err = self.site.run(*case.option_arguments(), b"-",
                                                 stdin=case.article)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, case.expected)

    def test_the_format_is_enforced(self):
        bad = {b"=== a\n--- article\na\r\n--- expected\n...\n": "escape",
               b"=== a\n--- article\na \n--- expected\n...\n": "blank",
               b"=== a\n--- article\n\\q\n--- expected\n...\n": "unknown escape",
               b"=== a\nlength: 3\n--- article\n--- expected\n...\n": "unknown setting",
               b"=== a\n--- article\n--- expected\n": "no end"}
        for data, message in bad.items():
            with self.subTest(data=data):
                with self.assertRaisesRegex(casefile.CaseFileError, message):
                    casefile.parse(data, "bad.txt")
        (case,) = casefile.parse(b"=== c\ntitle: \\x41\\\\\n--- article\na\\n\\\n\\x1a\\0\n"
                                 b"--- expected\n\n...\n", "good.txt")
        self.assertEqual((case.title, case.article, case.expected),
                         (b"A\\", b"a\n\x1a\0\r\n", b"\r\n"))


if __name__ == "__main__":
    unittest.main()
