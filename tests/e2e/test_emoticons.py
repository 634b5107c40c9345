"""Emoticons through the real program: the job file's answer decides, and
the page is compared whole for each answer. (What the groups become, in and
out of blocks, is in tests/cases/emoticons.txt.)"""

import unittest

from zemtest import SiteTest, page

ARTICLE = (b"Hi :) and ;D, not :d.\r\n"
           b"[quote]:P[/quote]:-X\r\n"
           b"[url]:)[/url]\r\n")


def image(picture, group):
    return b'<img src="emoticons/' + picture + b'.gif" rel="' + group + b'" />'


def body(smiley, grin, tongue, lips):
    return (b"<p>Hi " + smiley + b" and " + grin + b", not :d.\r\n"
            + b"<blockquote>\r\n" + tongue + b"</blockquote><br />\r\n" + lips + b"\r\n"
            + b'<a href=":)">:)</a>;\r\n\r\n')


# The title never passes through the scan, so its group stays text.
WITH_IMAGES = page(b"Smile :)", body=body(image(b"smiley", b":)"), image(b"grin", b";D"),
                                          image(b"tongue", b":P"), image(b"lipsrsealed", b":-X")))
AS_TEXT = page(b"Smile :)", body=body(b":)", b";D", b":P", b":-X"))


class EmoticonAnswer(SiteTest):
    def test_answers(self):
        # The first byte of the answer, lower-cased, is "y": on; anything else
        # (nothing, a blank first) leaves them off.
        for answer, expected in ((b"y", WITH_IMAGES), (b"Y please", WITH_IMAGES),
                                 (b"Yes", WITH_IMAGES), (b"n", AS_TEXT), (b"", AS_TEXT),
                                 (b" y", AS_TEXT)):
            with self.subTest(answer=answer):
                status, _, written = self.site.convert(ARTICLE, title=b"Smile :)",
                                                       emoticons=answer)
                self.assertEqual(status, 0)
                self.assertEqual(written, expected)


if __name__ == "__main__":
    unittest.main()
