"""Emoticons through the real program: the answer decides, and the page is
compared whole for each answer."""

import unittest

from zemtest import SiteTest, page

ARTICLE = (b"Hi :) and ;D, not :d.\r\n"
           b"[quote]:P[/quote]\r\n"
           b"[code]\r\n"
           b":)\r\n"
           b"[/code]:-X\r\n"
           b"[url]:)[/url]\r\n")


def image(picture, group):
    return b'<img src="emoticons/' + picture + b'.gif" rel="' + group + b'" />'


def body(smiley, grin, tongue, lips):
    return (b"<p>Hi " + smiley + b" and " + grin + b", not :d.\r\n"
            + b"<blockquote>\r\n" + tongue + b"</blockquote><br />\r\n\r\n"
            + b'<br /><b>Code:</b><br /><table style="color: cyan;  border-style:  solid;  '
            b'border-width:  1px;  border-color:  #808080;"><tr><td scrollbars="true">\r\n'
            b'<div style="overflow:auto; width:600px; height: 100px;"><pre>\r\n'
            + b":)\r\n"
            + b"</pre></div>\r\n</td></tr></table><br />\r\n" + lips + b"\r\n"
            + b'<a href=":)">:)</a>;\r\n\r\n')


# The title never passes through the scan, so its group stays text.
WITH_IMAGES = page(b"Smile :)", body=body(image(b"smiley", b":)"), image(b"grin", b";D"),
                                          image(b"tongue", b":P"), image(b"lipsrsealed", b":-X")))
AS_TEXT = page(b"Smile :)", body=body(b":)", b";D", b":P", b":-X"))


class EmoticonAnswer(SiteTest):
    def test_answers(self):
        for answer, expected in ((b"y", WITH_IMAGES), (b"Y please", WITH_IMAGES),
                                 (b"n", AS_TEXT), (b"", AS_TEXT), (b" y", AS_TEXT)):
            with self.subTest(answer=answer):
                status, _, written = self.site.convert(ARTICLE, title=b"Smile :)",
                                                       emoticons=answer)
                self.assertEqual(status, 0)
                self.assertEqual(written, expected)


if __name__ == "__main__":
    unittest.main()
