"""Bracket tags through the real program: blocks that span lines, and a quote
nesting deeper than the block stack holds."""

import unittest

from zemtest import SiteTest, page

CODE_OPENING = (
    b'<br /><b>Code:</b><br /><table style="color: cyan;  border-style:  solid;  '
    b'border-width:  1px;  border-color:  #808080;"><tr><td scrollbars="true">\r\n'
    b'<div style="overflow:auto; width:600px; height: 100px;"><pre>')
CODE_CLOSING = b"</pre></div>\r\n</td></tr></table><br />\r\n"
COMMENT = b'<span class="comment">'


class CodeBlocks(SiteTest):
    def test_code_block_over_several_lines(self):
        article = (b"Intro [b]bold[/b]\r\n"
                   b"[code]Sub Main()\r\n"
                   b"  ' greet\r\n"
                   b'  Print "hi" \' not a comment line\r\n'
                   b"\r\n"
                   b"\t'tab comment\r\n"
                   b"End Sub[/code]after\r\n"
                   b"\r\n"
                   b"Next paragraph\r\n")
        status, _, written = self.site.convert(article, title=b"Code")
        self.assertEqual(status, 0)
        body = (b"<p>Intro <b>bold</b>\r\n"
                + CODE_OPENING + b"Sub Main()\r\n"
                + COMMENT + b"  ' greet</span>\r\n"
                + b'  Print "hi" \' not a comment line\r\n'
                + b"\r\n"
                + COMMENT + b"\t'tab comment</span>\r\n"
                + b"End Sub" + CODE_CLOSING + b"after\r\n"
                + b"</p>\r\n\r\n<p>\r\n"
                + b"Next paragraph\r\n")
        self.assertEqual(written, page(b"Code", body=body))


class DeepQuotes(SiteTest):
    # The block stack holds Base and 99 kinds: the 120 openers beyond it are
    # still written, and the closers beyond it still write their texts.
    def test_quotes_on_many_lines(self):
        article = (b'[quote="Ann"]\r\n' * 120 + b"deep\r\n" + b"[/quote]\r\n" * 130
                   + b"[code]\r\n'c\r\n[/code]\r\n")
        status, _, written = self.site.convert(article)
        self.assertEqual(status, 0)
        opening = b"<br /><b>Ann said:</b><br />\r\n<blockquote>\r\n\r\n"
        body = (b"<p>" + opening * 120 + b"deep\r\n" + b"</blockquote><br />\r\n\r\n" * 130
                + CODE_OPENING + b"\r\n" + COMMENT + b"'c</span>\r\n" + CODE_CLOSING + b"\r\n")
        self.assertEqual(written, page(body=body))

    def test_quotes_on_one_line(self):
        article = b"[quote]" * 1000 + b"x" + b"[/Quote]" * 1000 + b"\r\n'y\r\n"
        status, _, written = self.site.convert(article)
        self.assertEqual(status, 0)
        body = (b"<p>" + b"<blockquote>\r\n" * 1000 + b"x" + b"</blockquote><br />\r\n" * 1000
                + b"\r\n'y\r\n")
        self.assertEqual(written, page(body=body))


if __name__ == "__main__":
    unittest.main()
