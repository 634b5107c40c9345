"""The editor (editor.html) in headless Chromium, opened from file:// and
from a static server, driven as a writer drives it.

Checks: the example typed into the article, with the example's settings
typed into the fields, gives in the preview's srcdoc the program's page for
the same article and settings (with only the base element the editor puts in
front, so that the page finds its kit); the preview's pictures load and its
stylesheet styles it; a script in the article runs in neither mode and cannot
reach the editor; every tag button puts its tag around the selection, as a
tag the engine knows, and every emoticon button types a group that the engine
makes into its own picture; "Save page" and "Save article" download the page
and the article; the article and the settings survive a reload; on a desktop
the panes sit side by side, on a phone one above the other, without sideways
scrolling. Screenshots of both are left in the test's build folder
(editor.png, editor-phone.png; docs/ holds copies for the README).
"""

import json
import os
import shutil
import tempfile
import time
import unittest

from chromium import Chromium, find_chromium
from editor_site import SiteCopy, artifacts_dir, exit_unless_runnable
from site_kit import EMOTICONS
from test_example_page import PHONE, STYLED

# The tags of the rule chain, each with a button.
TAG_BUTTONS = ["b", "i", "u", "s", "tt", "sup", "sub", "pre", "hr", "left", "center", "right",
               "code", "quote", "quote=", "url", "url=", "email", "img", "size=", "font=",
               "color=", "list", "list=", "li", "move", "table", "tr", "td"]
DESKTOP = dict(width=1280, height=800, deviceScaleFactor=1, mobile=False)
# A download or a preview that has not arrived by then is not coming.
WAIT_SECONDS = 20

# Settles when the preview has shown the same page for a while: the editor
# converts a moment after the last keystroke.
PREVIEW_SETTLED = """(async () => {
  const frame = document.getElementById("page");
  let last = null, since = performance.now();
  for (;;) {
    await new Promise(resolve => setTimeout(resolve, 25));
    const done = frame.contentDocument && frame.contentDocument.readyState === "complete";
    if (frame.srcdoc !== last || !done) {
      last = frame.srcdoc;
      since = performance.now();
    } else if (performance.now() - since > 300) {
      return frame.srcdoc;
    }
  }
})()"""

PREVIEW_FACTS = """(async (selectors) => {
  const frame = document.getElementById("page");
  const page = frame.contentDocument, view = frame.contentWindow;
  await Promise.all([...page.images].map(img => img.decode().catch(() => null)));
  const link = page.querySelector('link[rel="stylesheet"]');
  const snapshot = () => Object.fromEntries(selectors.map(selector => {
    const element = page.querySelector(selector);
    if (!element) return [selector, null];
    const style = view.getComputedStyle(element);
    return [selector, [...style].map(name => name + ": " + style.getPropertyValue(name)).join("; ")];
  }));
  const styled = snapshot();
  link.sheet.disabled = true;
  const plain = snapshot();
  link.sheet.disabled = false;
  return {
    images: [...page.images].map(img => [img.getAttribute("src"), img.naturalWidth]),
    sheetLoaded: link.sheet !== null,
    unstyled: selectors.filter(selector => styled[selector] === plain[selector]),
    missing: selectors.filter(selector => styled[selector] === null),
  };
})(%s)"""

LAYOUT = """(() => {
  const box = id => document.getElementById(id).getBoundingClientRect().toJSON();
  return {
    article: box("article"), page: box("page"),
    layoutWidth: document.documentElement.clientWidth,
    pageWidth: document.documentElement.scrollWidth,
  };
})()"""

HOSTILE = (
    "<script>parent.document.body.dataset.touched = 'script'; document.title = 'ran'</script>\n"
    "<img src=\"nothing.gif\" onerror=\"parent.document.body.dataset.touched = 'handler'\">\n"
    "[url=javascript:parent.document.body.dataset.touched='link']a link[/url]\n")


class Editor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = SiteCopy()
        cls.addClassCleanup(cls.site.close)
        cls.artifacts = artifacts_dir(cls.site.folder)
        cls.browser = Chromium(find_chromium(),
                               os.path.join(cls.artifacts, "chromium-editor.log"))
        cls.addClassCleanup(cls.browser.close)
        cls.browser.page("Emulation.setDeviceMetricsOverride", **DESKTOP)
        with open(os.path.join(cls.site.site, "article.txt"), "rb") as handle:
            cls.example = handle.read().decode("ascii")
        with open(os.path.join(cls.site.site, "job.txt"), "rb") as handle:
            _, _, title, copyright, _, author = handle.read().decode("ascii").split("\r\n")[:6]
        cls.settings = {"title": title, "author": author, "copyright": copyright}
        cls.example_page = cls.site.program_page(
            cls.example.encode(), title=title.encode(), author=author.encode(),
            copyright=copyright.encode(), emoticons=True)

    def bases(self):
        return {"file://": self.site.file, "http://": self.site.http}

    def open_editor(self, base):
        self.browser.open(base + "editor.html")
        self.browser.evaluate("zemEditor.ready")

    def js(self, expression):
        return self.browser.evaluate(expression)

    def type_into(self, element_id, text):
        """Replaces what the field holds by typing `text` into it."""
        self.js(f"(e => {{ e.focus(); e.select(); }})(document.getElementById('{element_id}'))")
        if text:
            self.browser.page("Input.insertText", text=text)
        else:
            self.browser.page("Input.dispatchKeyEvent", type="keyDown", key="Delete",
                              code="Delete", windowsVirtualKeyCode=46)
            self.browser.page("Input.dispatchKeyEvent", type="keyUp", key="Delete",
                              code="Delete", windowsVirtualKeyCode=46)

    def set_toggle(self, element_id, on):
        self.js(f"(e => {{ if (e.checked !== {json.dumps(on)}) e.click(); }})"
                f"(document.getElementById('{element_id}'))")

    def write(self, article, safe, emoticons=True, input_escaped=False, **settings):
        """Types the settings and the article as a writer would; gives the
        preview's srcdoc once the editor has shown it."""
        for name in ("title", "author", "copyright"):
            self.type_into(name, settings.get(name, ""))
        self.set_toggle("emoticons", emoticons)
        self.set_toggle("safe", safe)
        self.set_toggle("inputEscaped", input_escaped)
        self.type_into("article", article)
        return self.js(PREVIEW_SETTLED)

    @staticmethod
    def with_base(page, base):
        return page.replace("<head>\r\n", f'<head>\r\n<base href="{base}">\r\n', 1)

    def test_typing_the_example_gives_the_programs_page(self):
        for scheme, base in self.bases().items():
            with self.subTest(scheme):
                self.open_editor(base)
                srcdoc = self.write(self.example, safe=False, **self.settings)
                self.assertEqual(srcdoc, self.with_base(self.example_page.decode("ascii"), base))
                facts = self.js(PREVIEW_FACTS % json.dumps(STYLED))
                self.assertTrue(facts["sheetLoaded"], "zem.css did not load in the preview")
                self.assertEqual(facts["missing"], [])
                self.assertEqual(facts["unstyled"], [], "zem.css changes nothing there")
                broken = [source for source, width in facts["images"] if width == 0]
                self.assertEqual(broken, [])
                sources = {source for source, _ in facts["images"]}
                self.assertEqual({source for source in sources if source.startswith("emoticons/")},
                                 {f"emoticons/{name}.gif" for name in EMOTICONS})
                self.assertIn("images/zem.gif", sources)

    def test_the_articles_scripts_do_not_run_nor_reach_the_editor(self):
        for scheme, base in self.bases().items():
            for safe in (True, False):
                with self.subTest(scheme, safe=safe):
                    self.open_editor(base)
                    self.write(HOSTILE, safe=safe, title="Hostile")
                    facts = self.js("""(async () => {
                      const page = document.getElementById("page").contentDocument;
                      page.querySelector("a") && page.querySelector("a").click();
                      await new Promise(resolve => setTimeout(resolve, 500));
                      const now = document.getElementById("page").contentDocument;
                      return {touched: document.body.dataset.touched || null, title: now.title,
                              scripts: now.scripts.length};
                    })()""")
                    self.assertIsNone(facts["touched"])
                    self.assertEqual(facts["title"], "Hostile")
                    # In the unsafe mode the script is in the page, and the
                    # sandbox alone keeps it from running.
                    self.assertEqual(facts["scripts"], 0 if safe else 1)

    def test_each_tag_button_puts_a_known_tag_around_the_selection(self):
        self.open_editor(self.site.http)
        buttons = self.js("""[...document.querySelectorAll("#tags button")].map(
            b => [b.textContent, b.dataset.before, b.dataset.after])""")
        self.assertEqual([label for label, _, _ in buttons], TAG_BUTTONS)
        for index, (label, before, after) in enumerate(buttons):
            with self.subTest(label):
                result = self.js("""((index) => {
                  const article = document.getElementById("article");
                  article.value = "one word two";
                  article.setSelectionRange(4, 8);
                  document.querySelectorAll("#tags button")[index].click();
                  const value = article.value;
                  const markup = zem.convert(value, {fragment: true, safe: false});
                  return [value, value.slice(article.selectionStart, article.selectionEnd), markup];
                })(%d)""" % index)
                value, selected, markup = result
                self.assertEqual(value, "one " + before + "word" + after + " two")
                self.assertEqual(selected, "word")
                self.assertNotIn("[", markup, "the engine left the tag as text")

    def test_each_emoticon_button_types_the_group_of_its_picture(self):
        self.open_editor(self.site.http)
        emoticons = self.js("""(async () => {
          const buttons = [...document.querySelectorAll("#emoticon-list button")];
          await Promise.all(buttons.map(b => b.querySelector("img").decode().catch(() => null)));
          const article = document.getElementById("article");
          return buttons.map(button => {
            article.value = "";
            button.click();
            const fragment = new DOMParser().parseFromString(
                zem.convert(article.value, {fragment: true, emoticons: true, safe: false}),
                "text/html");
            return [button.dataset.name, article.value,
                    [...fragment.images].map(img => img.getAttribute("src")),
                    fragment.body.textContent.trim(), button.querySelector("img").naturalWidth];
          });
        })()""")
        self.assertEqual(len(emoticons), len(EMOTICONS))
        self.assertEqual(len({name for name, *_ in emoticons}), len(EMOTICONS))
        for name, typed, sources, text, width in emoticons:
            with self.subTest(name):
                self.assertTrue(typed)
                self.assertEqual(sources, [f"emoticons/{name}.gif"])
                self.assertEqual(text, "")
                self.assertGreater(width, 0)

    def test_saving_downloads_the_page_and_the_article(self):
        folder = tempfile.mkdtemp(prefix="zem-downloads-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        self.browser.command("Browser.setDownloadBehavior", behavior="allow", downloadPath=folder)
        for scheme, base in self.bases().items():
            with self.subTest(scheme):
                self.open_editor(base)
                self.write(self.example, safe=False, **self.settings)
                self.js("document.getElementById('save-page').click()")
                self.js("document.getElementById('save-article').click()")
                stem = "a-tour-of-forum-code"
                self.assertEqual(self.downloaded(folder, stem + ".html"), self.example_page)
                self.assertEqual(self.downloaded(folder, stem + ".txt"), self.example.encode())

    @staticmethod
    def downloaded(folder, name):
        path = os.path.join(folder, name)
        deadline = time.monotonic() + WAIT_SECONDS
        while not os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(path, "rb") as handle:
            data = handle.read()
        os.remove(path)
        return data

    def test_the_article_and_settings_survive_a_reload(self):
        for scheme, base in self.bases().items():
            with self.subTest(scheme):
                self.open_editor(base)
                self.write("kept [b]text[/b] &lt;i&gt;", safe=False, emoticons=False,
                           input_escaped=True, title="Kept", author="Ann", copyright="(c) Ann")
                self.open_editor(base)
                kept = self.js("""["article", "title", "author", "copyright", "emoticons", "safe",
                                   "inputEscaped"]
                    .map(id => { const e = document.getElementById(id);
                                 return e.type === "checkbox" ? e.checked : e.value; })""")
                self.assertEqual(kept, ["kept [b]text[/b] &lt;i&gt;", "Kept", "Ann", "(c) Ann",
                                        False, False, True])
                # Stored escaped, the entities are the author's markup.
                self.assertIn("kept <b>text</b> <i>", self.js(PREVIEW_SETTLED))

    def engine_reads(self, options):
        return self.js("""((options) => {
          try { zem.convert("x", options); return true; } catch (error) { return false; }
        })(%s)""" % json.dumps(options))

    def test_the_dialect_the_allowed_tags_and_your_own_tags_are_settings(self):
        self.open_editor(self.site.http)
        # The settings chosen here would be restored by the other tests' editors.
        self.addCleanup(self.js, "localStorage.removeItem('zem-editor')")
        self.assertEqual(self.js("[...document.getElementById('dialect').options].map(o => o.value)"),
                         ["classic", "forum"])
        self.assertEqual(self.js("document.getElementById('dialect').value"), "classic")
        self.assertFalse(self.js("document.getElementById('own-tags-box').open"))
        # Classic, all tags, no tags of one's own: the page of the settings alone.
        srcdoc = self.write("[b]x[/b]", safe=True, title="T")
        self.assertIn("<b>x</b>", srcdoc)
        # A refused line of one's own tags: the status names it, the preview
        # keeps the last page.
        self.js("document.getElementById('own-tags-box').open = true")
        self.type_into("own-tags", "[x]{TEXT}[/x]\t<b onclick=\"go()\">{TEXT}</b>")
        self.assertEqual(self.js(PREVIEW_SETTLED), srcdoc)
        said = self.js("document.getElementById('status').value")
        if self.engine_reads({"tags": "[zz]\t<hr>"}):
            self.assertEqual(said, "Your own tags, line 1: the attribute onclick of <b> could run "
                                   "script")
            self.type_into("own-tags", "[h]{TEXT}[/h]\t<strong class=\"h\">{TEXT}</strong>")
            self.type_into("article", "[h]head[/h] [b]x[/b]")
            self.assertIn('<strong class="h">head</strong>', self.js(PREVIEW_SETTLED))
        else:
            self.assertTrue(said.startswith("zem: "), said)
        if self.engine_reads({"allow": "b"}):
            self.type_into("allow", "h")
            self.assertIn("[b]x[/b]", self.js(PREVIEW_SETTLED))
        # What was chosen survives a reload, the box open when it holds tags.
        shown = self.js("document.getElementById('own-tags').value")
        self.open_editor(self.site.http)
        kept = self.js("""["dialect", "own-tags"].map(id => document.getElementById(id).value)
                          .concat([document.getElementById('own-tags-box').open])""")
        if self.engine_reads({"tags": "[zz]\t<hr>"}):
            self.assertEqual(kept, ["classic", shown, True])

    def test_panes_fit_a_desktop_and_a_phone(self):
        shots = {"desktop": ("editor.png", DESKTOP), "phone": ("editor-phone.png", PHONE)}
        try:
            for name, (shot, metrics) in shots.items():
                with self.subTest(name):
                    self.browser.page("Emulation.setDeviceMetricsOverride", **metrics)
                    self.open_editor(self.site.file)
                    self.write(self.example, safe=False, **self.settings)
                    layout = self.js(LAYOUT)
                    article, page = layout["article"], layout["page"]
                    if name == "desktop":
                        self.assertGreaterEqual(page["left"], article["right"], layout)
                    else:
                        self.assertGreaterEqual(page["top"], article["bottom"], layout)
                    self.assertLessEqual(layout["pageWidth"], layout["layoutWidth"], layout)
                    self.assertGreater(article["width"], 0.8 * min(metrics["width"], 700) / (
                        2 if name == "desktop" else 1), layout)
                    self.js("document.getElementById('article').setSelectionRange(0, 0)")
                    self.js("document.getElementById('article').scrollTop = 0")
                    # The phone's whole page: the article and below it the page.
                    self.browser.screenshot(os.path.join(self.artifacts, shot),
                                            height=metrics["height"] if name == "desktop" else None)
        finally:
            self.browser.page("Emulation.setDeviceMetricsOverride", **DESKTOP)


if __name__ == "__main__":
    exit_unless_runnable("the editor")
    unittest.main()
