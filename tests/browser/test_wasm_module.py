"""zem.wasm in headless Chromium, through both forms of its host: zem.js
imported as a module from a static server (the module fetched beside it),
and zem-wasm.js, the classic script with the module inside, in a page opened
from file://.

Checks: the module's pages equal the program's, byte for byte (job-file
mode, so the unsafe mode), for the example, for generated articles and for
every conversion case, and each case's own expected bytes (the safe mode's
cases in the safe mode); the string form is the byte form with UTF-8 at the
edges; a failure is reported and the next conversion works; a 100 KB article
converts within the bar (the median is printed); the module's size.
"""

import base64
import json
import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))

import casefile  # noqa: E402
import test_oracle  # noqa: E402  (the generator of random articles)
from chromium import Chromium, find_chromium  # noqa: E402
from editor_site import BYTES_JS, SiteCopy, artifacts_dir, exit_unless_runnable  # noqa: E402

GENERATED_ARTICLES = 300
# The bars of the module: a 100 KB article's conversion in the browser (the
# median of the runs), and the size of the file every reader fetches (it
# holds the dialects, the text output, the repair reports and the address
# settings with the rewrite hook besides the page; about 90 KB when
# compressed for the wire).
CONVERSION_BAR_MS = 20
MODULE_SIZE_BAR = 400 * 1024
TIMED_RUNS = 31

# How each form of the host is reached in its page.
FORMS = {
    "module over http": ("http", "(await import(new URL('zem.js', document.baseURI).href))"),
    "classic script from file://": ("file", "globalThis.zem"),
}

CONVERT_BATCH = BYTES_JS + """
return (async (jobs) => {
  const zem = %s;
  await zem.load();
  return jobs.map(([article, options]) => {
    const settings = {...options};
    for (const name of ["title", "author", "copyright", "assets", "linkRel", "linkTarget"]) {
      if (name in options) settings[name] = fromBase64(options[name]);
    }
    return toBase64(zem.convertBytes(fromBase64(article), settings));
  });
})(%s);
"""


def b64(data):
    return base64.b64encode(data).decode("ascii")


def options(title=b"", author=b"", copyright=b"", emoticons=False, fragment=False, safe=False,
            text=False, assets=b"", link_rel=None, link_target=b""):
    given = {"title": b64(title), "author": b64(author), "copyright": b64(copyright),
             "emoticons": emoticons, "fragment": fragment, "safe": safe, "text": text,
             "assets": b64(assets), "linkTarget": b64(link_target)}
    if link_rel is not None:
        given["linkRel"] = b64(link_rel)
    return given


def setting(rng):
    # A job file's line cannot hold CR, LF or Ctrl-Z.
    return bytes(byte for byte in test_oracle.setting(rng) if byte not in b"\r\n\x1a")


class WasmModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = SiteCopy()
        cls.addClassCleanup(cls.site.close)
        cls.browser = Chromium(find_chromium(),
                               os.path.join(artifacts_dir(cls.site.folder), "chromium-module.log"))
        cls.addClassCleanup(cls.browser.close)
        cls.opened = None

    def open(self, scheme):
        if self.opened != scheme:
            base = self.site.http if scheme == "http" else self.site.file
            self.browser.open(base + "zem.css")  # any page of the site's origin
            self.browser.open(base + "editor.html")
            self.opened = scheme

    def convert(self, form, jobs):
        """The module's pages for (article, options) pairs, in one form."""
        scheme, reach = FORMS[form]
        self.open(scheme)
        pages = []
        for start in range(0, len(jobs), 50):
            batch = [[b64(article), settings] for article, settings in jobs[start:start + 50]]
            script = "(() => {" + CONVERT_BATCH % (reach, json.dumps(batch)) + "})()"
            pages += [base64.b64decode(page) for page in self.browser.evaluate(script)]
        return pages

    def assert_same_pages(self, jobs, expected):
        for form in FORMS:
            pages = self.convert(form, jobs)
            differences = [index for index, (page, wanted) in enumerate(zip(pages, expected))
                           if page != wanted]
            if differences:
                index = differences[0]
                at, wanted, got = test_oracle.first_difference(expected[index], pages[index])
                self.fail(f"{form}: {len(differences)} of {len(jobs)} pages differ; the first, "
                          f"article {jobs[index][0][:200]!r}, at byte {at}: "
                          f"expected {wanted!r}, got {got!r}")

    def test_example_gives_the_programs_page(self):
        with open(os.path.join(self.site.site, "article.txt"), "rb") as handle:
            article = handle.read()
        with open(os.path.join(self.site.site, "job.txt"), "rb") as handle:
            _, _, title, copyright, emoticons, author = handle.read().split(b"\r\n")[:6]
        settings = dict(title=title, author=author, copyright=copyright, emoticons=emoticons == b"y")
        self.assert_same_pages([(article, options(**settings))],
                               [self.site.program_page(article, **settings)])

    def test_generated_articles_give_the_programs_pages(self):
        rng = random.Random(16)
        jobs, expected = [], []
        articles = list(test_oracle.EDGE_ARTICLES)
        while len(articles) < GENERATED_ARTICLES:
            articles.append(test_oracle.article(rng))
        for article in articles:
            settings = dict(title=setting(rng), author=setting(rng), copyright=setting(rng),
                            emoticons=rng.random() < 0.7)
            jobs.append((article, options(**settings)))
            expected.append(self.site.program_page(article, **settings))
        self.assert_same_pages(jobs, expected)

    def test_cases_give_the_programs_pages_their_expected_bytes_and_texts(self):
        cases = casefile.read_all()
        self.assertTrue(cases)
        jobs, expected = [], []
        for case in cases:
            settings = dict(title=case.title, author=case.author, copyright=case.copyright,
                            emoticons=case.emoticons)
            jobs.append((case.article, options(**settings, fragment=not case.page, safe=case.safe,
                                               assets=case.assets, link_rel=case.link_rel,
                                               link_target=case.link_target)))
            expected.append(case.expected)
            if case.text is not None:
                jobs.append((case.article, options(**settings, safe=case.safe, text=True)))
                expected.append(case.text)
            if not case.safe and case.job_file_carries:
                # The whole page too, as the program writes it.
                jobs.append((case.article, options(**settings)))
                expected.append(self.site.program_page(case.article, **settings))
        self.assert_same_pages(jobs, expected)

    def test_text_form_is_the_byte_form_in_utf8(self):
        self.open("http")
        result = self.browser.evaluate("""(async () => {
          const zem = await import(new URL('zem.js', document.baseURI).href);
          await zem.load();
          const text = "caf\\u00e9 [b]\\u2764[/b] :) <\\u00fc>", title = "T\\u00eftle";
          const bytes = zem.convertBytes(new TextEncoder().encode(text), {title, emoticons: true});
          return [zem.convert(text, {title, emoticons: true}), new TextDecoder().decode(bytes),
                  zem.convert(text, {fragment: true}), zem.convert(text, {fragment: true, safe: false})];
        })()""")
        self.assertEqual(result[0], result[1])
        self.assertIn("<h1>T\u00eftle</h1>", result[0])
        # The safe mode is the default; the unsafe mode lets the article's HTML through.
        self.assertIn("&lt;\u00fc&gt;", result[2])
        self.assertIn("<\u00fc>", result[3])

    def test_a_failure_is_reported_and_the_next_conversion_works(self):
        self.open("http")
        result = self.browser.evaluate("""(async () => {
          const zem = await import(new URL('zem.js', document.baseURI).href);
          await zem.load();
          let early = null;
          try { zem.convertBytes(new Uint8Array(1), {get emoticons() { throw new Error("bad"); }}); }
          catch (error) { early = error.message; }
          return [early, zem.convert("[i]x[/i]", {fragment: true})];
        })()""")
        self.assertEqual(result, ["bad", "<p><i>x</i>\r\n</p>\r\n"])

    def test_a_100_kb_article_converts_within_the_bar(self):
        with open(os.path.join(self.site.site, "article.txt"), "rb") as handle:
            example = handle.read()
        article = (example * (100 * 1024 // len(example) + 1))[:100 * 1024].decode("ascii")
        for form in FORMS:
            scheme, reach = FORMS[form]
            self.open(scheme)
            times = self.browser.evaluate("""(async (text, runs) => {
              const zem = %s;
              await zem.load();
              const settings = {title: "A", author: "B", copyright: "C", emoticons: true};
              for (let i = 0; i < 5; ++i) zem.convert(text, settings);
              const times = [];
              for (let i = 0; i < runs; ++i) {
                const started = performance.now();
                zem.convert(text, settings);
                times.push(performance.now() - started);
              }
              return times.sort((a, b) => a - b);
            })(%s, %d)""" % (reach, json.dumps(article), TIMED_RUNS))
            median = times[len(times) // 2]
            print(f"\n{form}: a 100 KB article converts in {median:.2f} ms (median of "
                  f"{TIMED_RUNS}; fastest {times[0]:.2f} ms, slowest {times[-1]:.2f} ms; "
                  f"bar {CONVERSION_BAR_MS} ms)", flush=True)
            with self.subTest(form=form):
                self.assertLessEqual(median, CONVERSION_BAR_MS)

    def test_module_size_is_within_the_bar(self):
        size = os.path.getsize(os.path.join(self.site.site, "zem.wasm"))
        print(f"\nzem.wasm: {size} bytes (bar {MODULE_SIZE_BAR})", flush=True)
        self.assertLessEqual(size, MODULE_SIZE_BAR)


if __name__ == "__main__":
    exit_unless_runnable("zem.wasm and zem.js")
    unittest.main()
