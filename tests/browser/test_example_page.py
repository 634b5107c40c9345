"""The example article, converted in a copy of the site folder and opened in
headless Chromium: the page must look whole, as a reader would see it.

Checks, from the rendered page itself: the title and the heading are the
article's title; zem.css loaded and styles every kind of element the page
holds; every picture (the sixteen emoticons, the article's own picture, the
favicon) decoded; the page fits the window on a desktop, in a narrow window
and on a phone, where its text reaches the eye at a readable size.

Screenshots of the page on a desktop and on a phone are left in the test's
build folder. Without Chromium on PATH the test reports itself skipped
(exit status 77).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from chromium import Chromium, find_chromium
from site_kit import EMOTICONS

SKIPPED = 77
SITE = os.environ.get("ZEM_SITE_DIR", "")
ARTIFACTS = os.environ.get("ZEM_ARTIFACTS_DIR", "")

# Every kind of element the example's markup produces that zem.css styles:
# each must be in the page, and its computed style must change when the
# stylesheet is switched off.
STYLED = [
    "body", "div.main", "h1", "h5", "p", "a", "hr", "tt", "sup", "sub",
    "div.left", "div.right", "div.center",
    "img[src^='emoticons/']", "img[src^='images/']",
    "blockquote", "blockquote blockquote",
    "td[scrollbars]", "td[scrollbars] > div", "td[scrollbars] pre", "span.comment",
    "div.main > pre", "ul", "ol", "li",
    "table:not([style])", "table:not([style]) td",
    "marquee", "span.copyright",
]

# Markup of the example that keeps the browser's own look; it must be there.
PRESENT = [
    "b", "i", "u", "s", "em", "blockquote blockquote blockquote",
    "font[style*='font-size']", "font[style*='font-family']", "font[style*='color']",
    "a[href^='mailto:']", "ul > li", "ol > li",
]

COMPUTED = [
    "color", "background-color", "font-family", "font-size", "font-style", "font-weight",
    "line-height", "margin-top", "margin-bottom", "margin-left", "padding-top", "padding-left",
    "border-top-width", "border-left-width", "border-left-color", "border-top-left-radius",
    "text-align", "vertical-align", "max-width", "max-height", "width", "height", "display",
]

PAGE_PROBE = """(async () => {
  const icon = document.querySelector('link[rel~="icon"]');
  const iconWidth = await new Promise(resolve => {
    const probe = new Image();
    probe.onload = () => resolve(probe.naturalWidth);
    probe.onerror = () => resolve(0);
    probe.src = icon.href;
  });
  return {
    title: document.title,
    headings: [...document.querySelectorAll('h1')].map(h => h.textContent),
    images: [...document.images].map(img => [img.getAttribute('src'), img.naturalWidth]),
    iconWidth,
    sheetLoaded: document.querySelector('link[rel="stylesheet"]').sheet !== null,
  };
})()"""

STYLE_PROBE = """((selectors, properties) => {
  const snapshot = () => Object.fromEntries(selectors.map(selector => {
    const element = document.querySelector(selector);
    if (!element) return [selector, null];
    const style = getComputedStyle(element);
    return [selector, properties.map(p => p + ': ' + style.getPropertyValue(p))];
  }));
  const sheet = document.querySelector('link[rel="stylesheet"]').sheet;
  const styled = snapshot();
  sheet.disabled = true;
  const plain = snapshot();
  sheet.disabled = false;
  return {styled, plain};
})(%s, %s)"""

FIT_PROBE = """({
  scale: visualViewport.scale,
  layoutWidth: document.documentElement.clientWidth,
  pageWidth: document.documentElement.scrollWidth,
  fontSize: parseFloat(getComputedStyle(document.querySelector('div.main')).fontSize),
})"""

DESKTOP = dict(width=1000, height=800, deviceScaleFactor=1, mobile=False)
NARROW_WINDOW = dict(width=360, height=700, deviceScaleFactor=1, mobile=False)
PHONE = dict(width=390, height=844, deviceScaleFactor=2, mobile=True, screenWidth=390,
             screenHeight=844, screenOrientation={"type": "portraitPrimary", "angle": 0})

# Body text on a phone, in the phone's own pixels after the page has been
# shrunk to its screen: below this it is small print.
READABLE_PHONE_TEXT_PX = 14


class ExamplePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zem-browser-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        site = os.path.join(cls.folder, "site")
        shutil.copytree(SITE, site)
        result = subprocess.run([os.path.join(site, "zem"), "job.txt"], cwd=site,
                                stdin=subprocess.DEVNULL, capture_output=True)
        cls.conversion = result
        with open(os.path.join(site, "job.txt"), "rb") as handle:
            cls.title = handle.read().splitlines()[2].decode()
        url = "file://" + os.path.join(site, "article.html")

        artifacts = ARTIFACTS or cls.folder
        cls.browser = Chromium(find_chromium(), os.path.join(artifacts, "chromium.log"))
        try:
            cls.browser.page("Emulation.setDeviceMetricsOverride", **NARROW_WINDOW)
            cls.browser.open(url)
            cls.narrow = cls.browser.evaluate(FIT_PROBE)

            cls.browser.page("Emulation.setDeviceMetricsOverride", **PHONE)
            cls.browser.open(url)
            cls.phone = cls.browser.evaluate(FIT_PROBE)
            # What the phone shows on opening the page, at its own size.
            cls.browser.screenshot(os.path.join(artifacts, "example-phone.png"),
                                   height=PHONE["height"] / cls.phone["scale"],
                                   scale=cls.phone["scale"])

            cls.browser.page("Emulation.setDeviceMetricsOverride", **DESKTOP)
            cls.browser.open(url)
            cls.page_facts = cls.browser.evaluate(PAGE_PROBE)
            cls.styles = cls.browser.evaluate(STYLE_PROBE % (json.dumps(STYLED + PRESENT),
                                                             json.dumps(COMPUTED)))
            cls.desktop = cls.browser.evaluate(FIT_PROBE)
            cls.browser.screenshot(os.path.join(artifacts, "example-desktop.png"))
        finally:
            cls.browser.close()

    def test_example_converts(self):
        self.assertEqual(self.conversion.returncode, 0, self.conversion.stdout)

    def test_title_and_heading_are_the_articles_title(self):
        self.assertEqual(self.page_facts["title"], self.title)
        self.assertEqual(self.page_facts["headings"], [self.title])

    def test_stylesheet_styles_every_kind_of_element(self):
        self.assertTrue(self.page_facts["sheetLoaded"], "zem.css did not load")
        styled, plain = self.styles["styled"], self.styles["plain"]
        for selector in STYLED + PRESENT:
            with self.subTest(selector=selector):
                self.assertIsNotNone(styled[selector], "not in the example page")
        for selector in STYLED:
            with self.subTest(selector=selector):
                self.assertNotEqual(styled[selector], plain[selector], "zem.css changes nothing")

    def test_every_picture_loads(self):
        images = self.page_facts["images"]
        broken = [source for source, width in images if width == 0]
        self.assertEqual(broken, [])
        emoticons = {os.path.basename(source)[:-len(".gif")] for source, _ in images
                     if source.startswith("emoticons/")}
        self.assertEqual(emoticons, EMOTICONS)
        self.assertTrue(any(source.startswith("images/") for source, _ in images))
        self.assertGreater(self.page_facts["iconWidth"], 0, "the favicon did not load")

    def test_page_fits_the_window(self):
        for name, facts in (("desktop", self.desktop), ("narrow window", self.narrow),
                            ("phone", self.phone)):
            with self.subTest(name):
                self.assertLessEqual(facts["pageWidth"], facts["layoutWidth"], facts)

    def test_text_is_readable_on_a_phone(self):
        shown = self.phone["fontSize"] * self.phone["scale"]
        self.assertGreaterEqual(shown, READABLE_PHONE_TEXT_PX, self.phone)


# A post of the forum dialect holding each of its classes and headings; each
# must be in the page and be styled by zem.css.
FORUM_POST = (b"[justify]Justified text.[/justify]\n[indent]Indented text.[/indent]\n"
              b"[quote=\"Ann, post: 3, member: 4\"]Quoted.[/quote]\n"
              b"[spoiler=The end]Hidden.[/spoiler]\n[h1]One[/h1][h2]Two[/h2][h3]Three[/h3]\n")
FORUM_STYLED = ["div.justify", "div.indent", "blockquote > div.quote-source",
                "div.quote-source cite", "details.spoiler", "details.spoiler > summary",
                "h2", "h3", "h4"]


class ForumPage(unittest.TestCase):
    """A page of the forum dialect: zem.css styles the classes its rows write."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zem-browser-forum-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        site = os.path.join(cls.folder, "site")
        shutil.copytree(SITE, site)
        with open(os.path.join(site, "post.txt"), "wb") as out:
            out.write(FORUM_POST)
        cls.conversion = subprocess.run(
            [os.path.join(site, "zem"), "--dialect=forum", "-o", "post.html", "post.txt"],
            cwd=site, stdin=subprocess.DEVNULL, capture_output=True)
        cls.browser = Chromium(find_chromium(),
                               os.path.join(ARTIFACTS or cls.folder, "chromium_forum.log"))
        try:
            cls.browser.page("Emulation.setDeviceMetricsOverride", **DESKTOP)
            cls.browser.open("file://" + os.path.join(site, "post.html"))
            cls.styles = cls.browser.evaluate(STYLE_PROBE % (json.dumps(FORUM_STYLED),
                                                             json.dumps(COMPUTED)))
        finally:
            cls.browser.close()

    def test_the_stylesheet_styles_every_class_of_the_forum_dialect(self):
        self.assertEqual(self.conversion.returncode, 0, self.conversion.stderr)
        styled, plain = self.styles["styled"], self.styles["plain"]
        for selector in FORUM_STYLED:
            with self.subTest(selector=selector):
                self.assertIsNotNone(styled[selector], "not in the forum page")
                self.assertNotEqual(styled[selector], plain[selector], "zem.css changes nothing")


if __name__ == "__main__":
    if not SITE:
        sys.exit("ZEM_SITE_DIR is not set")
    if find_chromium() is None:
        print("SKIPPED: no chromium on PATH (Debian package: chromium); the example page "
              "was not checked in a browser")
        sys.exit(SKIPPED)
    unittest.main()
