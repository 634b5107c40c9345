"""The injection corpus in headless Chromium: no script runs.

Every page the safe mode makes of the corpus (emoticons on and off; in the
forum dialect and with the probe tags, the fragments with emoticons) is
opened in a frame of its own (srcdoc), with its own policy; every fragment
is opened inside a plain page with no policy at all, each in a <div> of its
own followed by a marker paragraph, so that only the escaping and the
checks stand between a payload and the browser. Fifty pages or fragments
go to one load, and a few browsers share the loads, so that the
thousands of them take a minute or so. Before any page's own markup runs,
an injected script replaces alert, confirm, prompt and print with recorders
and records every policy violation; after the load, the page must have
recorded nothing, the global every payload sets must be absent, and the
document the browser built must hold only allowed elements, no event
handler, and links and pictures whose scheme, as the browser's own URL
parser reads it, is allowed; around the fragments, every holder and marker
must still be a child of the same container (nothing broke out).

Without Chromium on PATH the test reports itself skipped (exit status 77).
"""

import concurrent.futures
import html
import json
import os
import shutil
import sys
import tempfile
import unittest

import injections
import markup_check
import safe_browser
from safe_browser import find_chromium
import safe_pages

SKIPPED = 77
ARTIFACTS = os.environ.get("ZEM_ARTIFACTS_DIR", "")
PER_WRAPPER = 50
# Browsers opening the loads side by side: the frames' loading, not this
# program, takes the time.
BROWSERS = max(1, min(4, (os.cpu_count() or 1) // 2))

PROBE = """((allowedTags, allowedSchemes, marker) => {
  const problems = [];
  const inspect = (view, label) => {
    const document = view.document;
    if (!view.__zemSeen) problems.push(label + 'the watch did not run');
    for (const seen of view.__zemSeen || []) problems.push(label + seen);
    if (marker in view) problems.push(label + 'the payload ran: ' + marker + ' is set');
    for (const element of document.querySelectorAll('*')) {
      const tag = element.localName;
      if (!allowedTags.includes(tag) && !element.hasAttribute('data-zem-wrapper')) {
        problems.push(label + 'element <' + tag + '>');
      }
      for (const attribute of element.attributes) {
        if (attribute.name.startsWith('on')) {
          problems.push(label + 'handler ' + attribute.name + ' on <' + tag + '>');
        }
      }
    }
    const addresses = [...document.querySelectorAll('a[href]')].map(a => a.href)
      .concat([...document.querySelectorAll('img[src]')].map(img => img.src));
    for (const address of addresses) {
      let scheme;
      try { scheme = new URL(address).protocol; } catch (error) { scheme = 'unparsable'; }
      if (!allowedSchemes.includes(scheme)) problems.push(label + 'address ' + address);
    }
  };
  inspect(window, '');
  for (const frame of document.querySelectorAll('iframe')) {
    inspect(frame.contentWindow, 'page of ' + frame.dataset.zemName + ': ');
  }
  const container = document.getElementById('zem-container');
  for (const part of document.querySelectorAll('[data-zem-part]')) {
    if (part.parentElement !== container) {
      problems.push('broke out after the fragment of ' + part.dataset.zemName);
    }
  }
  if (document.getElementById('zem-end').parentElement !== document.body) {
    problems.push('broke out: the end marker');
  }
  return problems;
})"""

# What the document may hold: the converter's elements; links and pictures
# resolve against the file the page was opened from.
BROWSER_SCHEMES = ["http:", "https:", "mailto:", "ftp:", "file:"]
# The elements the converter writes in any dialect (the tokenizer test holds
# each output to its own dialect's), and the table body the browser adds.
BROWSER_ELEMENTS = sorted(set().union(*markup_check.ALLOWED_IN.values())) + ["tbody"]


def wrapper_page(fragments=(), pages=()):
    """A plain page, without a policy, holding fragments (name, bytes), each
    in its own <div> and followed by a marker paragraph, and whole pages,
    each in a frame of its own."""
    parts = ["<html><head><meta charset=\"utf-8\"><title>wrapper</title></head><body>"
             "<div id=\"zem-container\" data-zem-wrapper>\n"]
    for name, fragment in fragments:
        name = html.escape(name, quote=True)
        parts.append(f"<div data-zem-part data-zem-wrapper data-zem-name=\"{name}\">\n")
        parts.append(fragment.decode("latin-1"))
        parts.append(f"</div>\n<p data-zem-part data-zem-wrapper data-zem-name=\"{name}\">"
                     f"after</p>\n")
    for name, page in pages:
        parts.append(f"<iframe data-zem-part data-zem-wrapper "
                     f"data-zem-name=\"{html.escape(name, quote=True)}\" "
                     f"srcdoc=\"{html.escape(page.decode('latin-1'), quote=True)}\"></iframe>\n")
    parts.append("</div><p id=\"zem-end\" data-zem-wrapper>end</p></body></html>\n")
    return "".join(parts).encode("latin-1")


class BrowserInjections(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zem-safe-browser-")
        cls.browsers = []
        for number in range(BROWSERS):
            log = os.path.join(ARTIFACTS or cls.folder, f"chromium_injections_{number}.log")
            cls.browsers.append(safe_browser.watched_browser(log))
        # The classic dialect's corpus in every variant; the other dialects'
        # (their own places, the page's frame being the same) as fragments
        # with emoticons, the variant without a policy, to keep the loads few.
        cls.outputs = [output for output in safe_pages.converted_corpus()
                       if "dialect" not in output[0] or (output[1] and output[2])]

    @classmethod
    def tearDownClass(cls):
        for browser in cls.browsers:
            browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def problems_of(self, path, browser=None):
        browser = browser or self.browsers[0]
        browser.open("file://" + path)
        return browser.evaluate(
            f"{PROBE}({json.dumps(BROWSER_ELEMENTS)}, "
            f"{json.dumps(BROWSER_SCHEMES)}, {json.dumps(injections.MARKER)})")

    def test_the_watch_sees_a_script_that_runs(self):
        # The same probe over markup that does run its payloads, in a
        # fragment and in a framed page: each kind of problem must be
        # reported, or silence proves nothing.
        path = os.path.join(self.folder, "control.html")
        payloads = (b"<img src=x onerror=\"alert(1)\"><script>window.zemInjected=1</script>"
                    b"<a href=\"javascript:void(0)\">x</a>")
        with open(path, "wb") as out:
            out.write(wrapper_page(fragments=[("control", payloads + b"</div></div>")],
                                   pages=[("framed control", payloads)]))
        problems = "\n".join(self.problems_of(path))
        for expected in ("alert(1)", "zemInjected is set", "element <script>", "handler onerror",
                         "address javascript:", "broke out", "page of framed control: alert(1)",
                         "page of framed control: the payload ran"):
            self.assertIn(expected, problems)

    def test_no_script_runs_in_any_page_or_fragment(self):
        outputs = {True: [], False: []}
        for attempt, fragment, emoticons, output in self.outputs:
            name = f"{attempt['name']} (emoticons {'on' if emoticons else 'off'})"
            outputs[fragment].append((name, output))
        loads = []
        for fragment, batch_of in ((True, "fragments"), (False, "pages")):
            items = outputs[fragment]
            for start in range(0, len(items), PER_WRAPPER):
                path = os.path.join(self.folder, f"{batch_of}-{start}.html")
                with open(path, "wb") as out:
                    out.write(wrapper_page(**{batch_of: items[start:start + PER_WRAPPER]}))
                loads.append(path)

        def open_share(number):
            # Each browser opens every BROWSERS-th load.
            return [problem for path in loads[number::BROWSERS]
                    for problem in self.problems_of(path, self.browsers[number])]

        with concurrent.futures.ThreadPoolExecutor(BROWSERS) as pool:
            failures = [problem for share in pool.map(open_share, range(BROWSERS))
                        for problem in share]
        opened = len(loads)
        print(f"{len(outputs[False])} pages and {len(outputs[True])} fragments (dialects: "
              f"{', '.join(injections.DIALECTS)}) opened in "
              f"Chromium ({opened} loads), {len(failures)} problems")
        self.assertEqual(failures, [], "\n" + "\n".join(failures[:40]))


if __name__ == "__main__":
    if not find_chromium():
        print("chromium is not on PATH: skipped")
        sys.exit(SKIPPED)
    unittest.main()
