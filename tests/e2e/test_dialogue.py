import unittest

from zemtest import CONVERTING, FINISHED, SiteTest, dialogue_console, open_failure, page

SUCCESS = dialogue_console() + CONVERTING + FINISHED


class ScriptedDialogue(SiteTest):
    """The six answers read from the standard input, in the questions' order:
    input, title, author, copyright, emoticons, output."""

    def test_answers_from_the_standard_input(self):
        self.site.write("in.txt", b"a\r\n\r\nb :)\r\n")
        script = b"in.txt\nT\nAnn\nFree to share.\nn\nout.html\n"
        for arguments in [[], [""]]:
            with self.subTest(arguments=arguments):
                status, console, _ = self.site.run(*arguments, stdin=script)
                self.assertEqual((status, console), (0, SUCCESS))
                self.assertEqual(self.site.read("out.html"),
                                 page(b"T", b"Ann", b"Free to share.",
                                      b"<p>a\r\n</p>\r\n\r\n<p>\r\nb :)\r\n"))

    def test_item_rules_apply_to_the_answers(self):
        self.site.write("in.txt", b"x")
        for script, title, author, copyright in [
            (b"in.txt,T\r\nAnn,Cop\r\nn,out.html\r\n", b"T", b"Ann", b"Cop"),
            (b'  in.txt\n"A, title"\n  Ann  \n\n\nout.html', b"A, title", b"Ann  ", b""),
            (b"in.txt\rT\rA\rC\rn\rout.html\r\x1aignored", b"T", b"A", b"C"),
        ]:
            with self.subTest(script=script):
                status, console, _ = self.site.run(stdin=script)
                self.assertEqual((status, console), (0, SUCCESS))
                self.assertEqual(self.site.read("out.html"),
                                 page(title, author, copyright, b"<p>x\r\n"))

    def test_emoticon_answer_from_the_dialogue(self):
        self.site.write("in.txt", b":)")
        status, _, _ = self.site.run(stdin=b"in.txt\n\n\n\nYes\nout.html\n")
        self.assertEqual(status, 0)
        self.assertIn(b"emoticons/smiley.gif", self.site.read("out.html"))

    def test_stream_that_ends_gives_empty_answers(self):
        # With no input name the input open fails; with only an input name the
        # output open fails: both on an empty name.
        self.site.write("in.txt", b"x")
        for script in [b"", b"\x1ain.txt\n", b"in.txt\n"]:
            with self.subTest(script=script):
                status, console, _ = self.site.run(stdin=script)
                self.assertEqual((status, console), (1, dialogue_console() + open_failure(b"")))


if __name__ == "__main__":
    unittest.main()
