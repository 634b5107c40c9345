"""A forum's thread page of many posts in headless Chromium: the fragments of
generated forum posts (the benchmark's realistic corpus: quotes, links,
pictures, lists, code, emoticons), all in one host page of posts in divs,
in the safe mode and in the unsafe mode. After the load, in the document
Chromium built:
  - every host element is there once, under the parent the host gave it,
    and outside the posts' containers there is nothing but the host's own
    elements and text (the probe of test_browser_structure.py);
  - every post's container holds all of its fragment's text and no other:
    the characters other than blanks, counted, are the fragment's as the
    HTML tokenizer reads it (the parser may build the markup otherwise than
    written in the unsafe mode, a paragraph closed before a block, text moved
    ahead of a table inside the post, but nothing of a post leaves it and
    nothing enters it).
This is the fragments' promise to the page around them; the unsafe mode
keeps it for posts whose tags are closed, as the generated ones are.

ZEM_FORUM_PAGE_POSTS posts (default 10,000) in one page per mode. Without
Chromium on PATH the test reports itself skipped (exit status 77).
"""

import collections
import html
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import parser_check
import safe_browser
from safe_browser import find_chromium
from test_browser_structure import PROBE, HostPage, posts_in_divs

SKIPPED = 77
POSTS = int(os.environ.get("ZEM_FORUM_PAGE_POSTS", "10000"))
CORPUS = os.environ.get("ZEM_CORPUS", "")
ARTIFACTS = os.environ.get("ZEM_ARTIFACTS_DIR", "")

# Each container's text, by the container's number.
TEXTS = """(() => {
  const texts = {};
  for (const container of document.querySelectorAll('[data-zem-container]')) {
    texts[container.dataset.zemContainer] = container.textContent;
  }
  return texts;
})()"""


def characters(text):
    return collections.Counter(character for character in text if not character.isspace())


# A tag of the converter's markup, its attribute values quoted (the
# generated posts hold no HTML of their own).
_TAG = re.compile(r"<(?:[^<>\"]|\"[^\"]*\")*>")


def written_text(fragment):
    """The fragment's text, as a browser reads it between the tags."""
    return html.unescape(_TAG.sub("", fragment))


class AThreadOfManyPosts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zem-forum-page-")
        posts = os.path.join(cls.folder, "posts")
        os.mkdir(posts)
        subprocess.run([CORPUS, "realistic", "--articles", str(POSTS), "0.5", posts], check=True)
        cls.articles = []
        for name in sorted(os.listdir(posts)):
            with open(os.path.join(posts, name), "rb") as handle:
                cls.articles.append(handle.read())
        cls.browser = safe_browser.watched_browser(
            os.path.join(ARTIFACTS or cls.folder, "chromium_forum_page.log"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def problems_in_one_page(self, safe):
        started = time.monotonic()
        half = len(self.articles) // 2
        # Half the posts with emoticons, half without, side by side.
        fragments = parser_check.convert_many(self.articles[:half], emoticons=True, safe=safe)
        fragments += parser_check.convert_many(self.articles[half:], emoticons=False, safe=safe)
        texts = [fragment.decode("utf-8") for fragment in fragments]
        page = HostPage()
        posts_in_divs(page, texts, 0)
        markup = page.finish()
        path = os.path.join(self.folder, f"thread-{'safe' if safe else 'unsafe'}.html")
        with open(path, "wb") as out:
            out.write(markup.encode("utf-8"))
        self.browser.open("file://" + path)
        result = self.browser.evaluate(f"{PROBE}({len(page.names)}, 'zemInjected', false)")
        problems = list(result["problems"])
        built = self.browser.evaluate(TEXTS)
        for number, text in enumerate(texts):
            if characters(built.get(str(number), "")) != characters(written_text(text)):
                problems.append(f"post {number}: its container holds other text than its "
                                f"fragment: {self.articles[number][:80]!r}")
        print(f"{'safe' if safe else 'unsafe'} mode: {len(texts)} posts, "
              f"{len(markup) / 2**20:.1f} MiB of host page, {len(problems)} problems, "
              f"{time.monotonic() - started:.1f} s", flush=True)
        return problems

    def test_every_post_stays_in_its_container_in_the_safe_mode(self):
        problems = self.problems_in_one_page(safe=True)
        self.assertEqual(problems, [], "\n" + "\n".join(problems[:30]))

    def test_every_post_stays_in_its_container_in_the_unsafe_mode(self):
        problems = self.problems_in_one_page(safe=False)
        self.assertEqual(problems, [], "\n" + "\n".join(problems[:30]))

    def test_the_check_sees_a_post_that_leaves_a_table_open(self):
        # The written markup of a table left open: the next post's text is
        # moved out of it and the host's elements after it are wrapped.
        saved = self.articles
        try:
            self.articles = saved[:20] + [b"a [table][tr][td]cell"] + saved[20:40]
            problems = self.problems_in_one_page(safe=False)
        finally:
            self.articles = saved
        self.assertTrue(any("has the parent" in problem for problem in problems), problems[:5])
        self.assertTrue(any("other text than its fragment" in problem for problem in problems),
                        problems[:5])


if __name__ == "__main__":
    if not find_chromium():
        print("chromium is not on PATH: skipped")
        sys.exit(SKIPPED)
    if not CORPUS:
        print("ZEM_CORPUS does not name the corpus tool: skipped")
        sys.exit(SKIPPED)
    unittest.main()
