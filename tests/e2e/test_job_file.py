import unittest

from zemtest import (ATTEMPTING, CONVERTING, FINISHED, WELCOME, SiteTest, page)


class JobFileMode(SiteTest):
    def test_converts_article_with_all_settings(self):
        status, console, written = self.site.convert(
            b"a\r\n\r\nb\r\n", title=b"T", author=b"Ann", copyright=b"Free to share.")
        self.assertEqual(status, 0)
        self.assertEqual(console, WELCOME + ATTEMPTING + CONVERTING + FINISHED)
        self.assertEqual(written, page(b"T", b"Ann", b"Free to share.",
                                       b"<p>a\r\n</p>\r\n\r\n<p>\r\nb\r\n"))


if __name__ == "__main__":
    unittest.main()
