"""The repairs with the real program: --check and -W.

--check converts into nothing and lists every repair as FILE:LINE:COLUMN:
what, with status 1 when there was any; -W lists the same while it writes
the pages. Both end with one summary line. Checked over a folder of
generated broken posts (the two list the same repairs, on any number of
threads), and on posts without a repair, which report nothing.
"""

import os
import random
import re
import unittest

from zemtest import SiteTest

# Pieces of broken posts: tags left open, closed twice or crossed, refused
# addresses and styles, items out of place, bytes that are not UTF-8.
PIECES = [b"[b]", b"[/b]", b"[i]", b"[/i]", b"[quote]", b"[/quote]", b"[quote=Ann]", b"[code]",
          b"[/code]", b"[list]", b"[li]", b"[/li]", b"[/list]", b"[url=javascript:x]", b"[/url]",
          b"[url=https://example.org/]", b"[color=red;]", b"[color=red]", b"[/color]",
          b"[size=900px]", b"[/size]", b"[left]", b"[right]", b"[table]", b"[td]", b"[/table]",
          b"\xff", b"\xe2\x82", b"\x01", b"word ", b"text", b"\n", b"\n\n", b"\r\n", b"  "]
LINE = re.compile(rb"^(.+):(\d+):(\d+): (.+)$")


def generated_posts(count, seed):
    rng = random.Random(seed)
    return [b"".join(rng.choice(PIECES) for _ in range(rng.randrange(1, 60)))
            for _ in range(count)]


class Repairs(SiteTest):
    def write_posts(self, posts, folder="posts"):
        os.makedirs(self.site.path(folder), exist_ok=True)
        names = []
        for number, post in enumerate(posts):
            names.append(os.path.join(folder, "post%03d.txt" % number))
            self.site.write(names[-1], post)
        return names

    def test_check_lists_what_w_lists_while_converting_and_writes_nothing(self):
        names = self.write_posts(generated_posts(60, seed=23))
        status, out, check = self.site.run("--check", "-j", "4", *names)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(self.site.entries("posts"), sorted(os.path.basename(n) for n in names))
        for jobs in ("1", "16"):
            with self.subTest(jobs=jobs):
                status, out, converting = self.site.run("-W", "-j", jobs, "-o", "pages", *names)
                self.assertEqual((status, out), (0, b""))
                self.assertEqual(len(self.site.entries("pages")), len(names))
                # The same lines; only the summary's first count differs.
                self.assertEqual(check.splitlines()[:-1], converting.splitlines()[:-1])
                self.assertEqual(check.splitlines()[-1].replace(b"articles checked", b"pages written"),
                                 converting.splitlines()[-1])
        # Every line but the summary is a place and what happened, in the
        # articles' order and by place within each.
        reports = [LINE.match(line) for line in check.splitlines()[:-1]]
        self.assertTrue(all(reports), check)
        places = [(m.group(1), int(m.group(2)), int(m.group(3))) for m in reports]
        self.assertEqual(places, sorted(places))
        self.assertEqual({m.group(1).decode() for m in reports} <= set(names), True)

    def test_the_summary_counts_pages_articles_with_repairs_and_repairs_by_kind(self):
        self.site.write("broken.txt", b"x[/b]\n[i]y \xff")
        self.site.write("clean.txt", b"[b]bold[/b] and [url=https://example.org/]a link[/url]\n")
        status, _, err = self.site.run("--check", "broken.txt", "clean.txt")
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines(), [
            b"broken.txt:1:2: [/b] closes nothing: left as text",
            b"broken.txt:2:1: [i] is not closed: closed at the end of the article",
            b"broken.txt:2:6: bytes \\xFF are not UTF-8: replaced by U+FFFD",
            b"zem: 2 articles checked, 1 article with repairs, 3 repairs: "
            b"1 closed-at-article-end, 1 stray-closer, 1 not-utf8",
        ])
        status, out, err = self.site.run("-W", "-o", "-", "-", stdin=b"[/quote]")
        self.assertEqual(status, 0)
        self.assertIn(b"[/quote]", out)
        self.assertEqual(err.splitlines(), [
            b"standard input:1:1: [/quote] closes nothing: left as text",
            b"zem: 1 page written, 1 article with repairs, 1 repair: 1 stray-closer",
        ])

    def test_posts_without_a_repair_report_nothing_and_check_succeeds(self):
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                               "article.txt")
        with open(example, "rb") as handle:
            self.site.write("example.txt", handle.read())
        self.site.write("plain.txt", b"Just words.\n\nTwo paragraphs, caf\xc3\xa9.\n")
        status, _, err = self.site.run("--check", "example.txt", "plain.txt")
        # Lines of the standard error end as the system's lines do (CR LF on Windows).
        self.assertEqual((status, err.splitlines()),
                         (0, [b"zem: 2 articles checked, 0 articles with repairs, 0 repairs"]))

    def test_without_w_or_check_the_messages_are_as_before(self):
        self.site.write("broken.txt", b"x[/b]")
        self.assertEqual(self.site.run("-o", "broken.html", "broken.txt"), (0, b"", b""))
        # Quiet keeps only the status.
        self.assertEqual(self.site.run("--check", "-q", "broken.txt"), (1, b"", b""))

    def test_the_unsafe_mode_repairs_nothing_so_reports_nothing(self):
        self.site.write("broken.txt", b"x[/b] [i] \xff")
        status, _, err = self.site.run("--check", "--unsafe", "broken.txt")
        self.assertEqual((status, err.splitlines()),
                         (0, [b"zem: 1 article checked, 0 articles with repairs, 0 repairs"]))

    def test_check_writes_no_page_so_takes_no_output(self):
        self.site.write("a.txt", b"x")
        status, _, err = self.site.run("--check", "-o", "a.html", "a.txt")
        self.assertEqual(status, 2)
        self.assertEqual(err.splitlines()[0], b"zem: --check writes no page: -o a.html cannot go with it")
        self.assertNotIn("a.html", self.site.entries())

    def test_an_article_of_binary_bytes_lists_a_bounded_number_of_repairs(self):
        self.site.write("binary.bin", b"\xff" * 25000)
        status, _, err = self.site.run("--check", "binary.bin")
        lines = err.splitlines()
        self.assertEqual(status, 1)
        self.assertEqual(len(lines), 10002)
        # The listed lines go out in blocks: none is cut or joined where a
        # block ends.
        self.assertTrue(all(line.startswith(b"binary.bin:1:") and line.endswith(b"replaced by U+FFFD")
                            for line in lines[:-2]), lines[:3])
        self.assertEqual(lines[-2], b"zem: binary.bin: 15000 more repairs not listed")
        self.assertEqual(lines[-1], b"zem: 1 article checked, 1 article with repairs, "
                                    b"25000 repairs: 25000 not-utf8")


if __name__ == "__main__":
    unittest.main()
