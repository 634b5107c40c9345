"""The README's "Your first article", run as written and opened in Chromium.

The commands are read from the README itself (the indented block after its
first-article marker) and run by the shell, one after another, in an empty
folder, with a fresh copy of the program alone on PATH: nothing of the build's
site folder is beside it, so the page can only look right if the program
carries its kit. The page they make must then load its stylesheet, its
pictures and its icon in headless Chromium, and where the build has the
editor (zem.wasm in its site folder), the kit must hold it: editor.html,
opened from the kit's folder, converts an article into the program's page.

Without Chromium on PATH the test reports itself skipped (exit status 77).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from chromium import Chromium, find_chromium

SKIPPED = 77
PROGRAM = os.environ.get("ZEM_PROGRAM", "")
# The build's site folder tells whether the build made the editor.
BUILD_HAS_EDITOR = os.path.exists(os.path.join(os.path.dirname(PROGRAM), "zem.wasm"))
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
MARKER = "<!-- first-article:"

PAGE_PROBE = """(async () => {
  const icon = document.querySelector('link[rel~="icon"]');
  const iconWidth = await new Promise(resolve => {
    const probe = new Image();
    probe.onload = () => resolve(probe.naturalWidth);
    probe.onerror = () => resolve(0);
    probe.src = icon.href;
  });
  const sheet = document.querySelector('link[rel="stylesheet"]').sheet;
  return {
    title: document.title,
    images: [...document.images].map(img => [img.getAttribute('src'), img.naturalWidth]),
    iconWidth,
    sheetLoaded: sheet !== null,
    mainWidth: getComputedStyle(document.querySelector('div.main')).maxWidth,
  };
})()"""

# The editor's page for an article, converted as the writer types it.
EDITOR_PROBE = """(async () => {
  await zemEditor.ready;
  const article = document.getElementById("article");
  article.value = "[b]Hello[/b], world :)";
  zemEditor.update();
  return zemEditor.lastPage();
})()"""


def first_article_commands():
    """The lines of the indented block that follows the marker."""
    with open(README, encoding="utf-8") as handle:
        text = handle.read()
    after = text[text.index(MARKER):].split("\n")[1:]
    commands = []
    for line in after:
        if line.startswith("    "):
            commands.append(line[4:])
        elif commands and not line.strip():
            break
        elif line.strip():
            break
    return commands


class FirstArticle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zem-first-article-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        bin_dir = os.path.join(cls.folder, "bin")
        os.mkdir(bin_dir)
        shutil.copy2(PROGRAM, os.path.join(bin_dir, "zem"))
        cls.work = os.path.join(cls.folder, "work")
        os.mkdir(cls.work)
        environment = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        cls.commands = first_article_commands()
        cls.results = [subprocess.run(["bash", "-c", command], cwd=cls.work, env=environment,
                                      stdin=subprocess.DEVNULL, capture_output=True)
                       for command in cls.commands]
        page = os.path.join(cls.work, "mysite", "hello.html")
        editor = os.path.join(cls.work, "mysite", "editor.html")
        cls.facts = cls.editor_page = None
        if os.path.exists(page):
            browser = Chromium(find_chromium(), os.path.join(cls.folder, "chromium.log"))
            try:
                browser.open("file://" + page)
                cls.facts = browser.evaluate(PAGE_PROBE)
                if os.path.exists(editor):
                    browser.open("file://" + editor)
                    cls.editor_page = browser.evaluate(EDITOR_PROBE)
            finally:
                browser.close()

    def test_the_readme_gives_three_commands_that_succeed_quietly(self):
        self.assertEqual(len(self.commands), 3, self.commands)
        for command, result in zip(self.commands, self.results):
            with self.subTest(command):
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def test_the_page_loads_its_stylesheet_pictures_and_icon(self):
        self.assertIsNotNone(self.facts, "no page mysite/hello.html")
        self.assertEqual(self.facts["title"], "Hello")
        self.assertTrue(self.facts["sheetLoaded"], "zem.css did not load")
        self.assertNotEqual(self.facts["mainWidth"], "none", "zem.css does not style the page")
        sources = [source for source, _ in self.facts["images"]]
        self.assertTrue(any(re.match(r"emoticons/\w+\.gif$", s) for s in sources), sources)
        self.assertIn("images/zem.gif", sources)
        self.assertEqual([source for source, width in self.facts["images"] if width == 0], [])
        self.assertGreater(self.facts["iconWidth"], 0, "the favicon did not load")

    @unittest.skipUnless(BUILD_HAS_EDITOR or os.environ.get("ZEM_REQUIRE_WASM"),
                         "the build has no editor (no zem.wasm beside the program)")
    def test_the_kit_holds_the_editor_and_it_converts(self):
        self.assertIsNotNone(self.editor_page, "zem --kit wrote no working mysite/editor.html")
        self.assertIn("<b>Hello</b>, world", self.editor_page)


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("ZEM_PROGRAM is not set")
    if find_chromium() is None:
        print("SKIPPED: no chromium on PATH (Debian package: chromium); the README's first "
              "article was not checked in a browser")
        sys.exit(SKIPPED)
    unittest.main()
