"""The safe mode's fragments inside a forum's pages in headless Chromium:
every node stays inside its post's container, and the host's page stays as
the host wrote it.

Each host page has one of a forum's usual shapes (posts in divs, quirks
mode too; all posts in one table; one table per post; comments as an <ol>
of <li>; previews inside a <form>), and many posts: every post's fragment
stands in its container between a host element before it and one after it,
and the page ends with a reply form, a sidebar with a link and the host's
own script. Every host element carries its own name and the name of the
parent the host gave it, and its text if it has any. After the load, in the
document Chromium built:
  - each host element is there exactly once and its parent is the one the
    host wrote (no element of a fragment wraps it, no formatting element
    was re-created around it, nothing closed it early);
  - outside the containers there is nothing but the host's elements and
    their own text (nothing was moved out of a fragment: no foster
    parenting, no text above the posts);
  - each container's subtree, walked back into tags and text, is exactly
    the tags and text of its fragment as written (nothing of it went
    elsewhere, nothing was added to it);
  - no script of a fragment ran, and the host's own script did.
The fragments: the injection corpus, the safe cases of the case file of the
safe mode, the reproductions of the parser check's report, and generated
hostile articles, in every shape, many to a page. The check is proven on the
unsafe mode's markup of the reproductions, which breaks out of its post.

Without Chromium on PATH the test reports itself skipped (exit status 77).
"""

import concurrent.futures
import html
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

import injections
import parser_check
import safe_browser
from safe_browser import find_chromium

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import casefile  # noqa: E402

SKIPPED = 77
ARTIFACTS = os.environ.get("ZEM_ARTIFACTS_DIR", "")
GENERATED = int(os.environ.get("ZEM_BROWSER_STRUCTURE_ARTICLES", "3000"))
PER_PAGE = 150
# Chromium's parser nests at most this many elements below the root element
# <html>; deeper ones it makes siblings of the deepest. The safe mode keeps
# at most 256 elements open, and the deepest host container here stands 5
# below <html>, so the fragments are checked as written with no allowance.
# (A table writes two elements and a code block six, so nested blocks can
# still reach past 512; such a fragment is reported as too deep.)
CHROMIUM_DEEPEST = 512
BROWSERS = max(1, min(4, (os.cpu_count() or 1) // 2))


class HostPage:
    """A host page written element by element; each element is marked with
    its name (data-zem-host), the name of its parent (data-zem-parent) and
    its own text (data-zem-text), so that the page itself says what the
    browser must have built of it."""

    def __init__(self, quirks=False):
        self.parts = ["" if quirks else "<!DOCTYPE html>",
                      '<html><head><meta charset="utf-8"><title>forum</title></head>'
                      '<body data-zem-host="body">']
        self.open_elements = ["body"]
        self.count = 0
        self.names = [("body", "body")]

    def start(self, tag, text="", **attributes):
        self.count += 1
        name = f"h{self.count}"
        marks = {"data-zem-host": name, "data-zem-parent": self.open_elements[-1], **attributes}
        if text:
            marks["data-zem-text"] = text
        written = "".join(f' {key.replace("_", "-")}="{html.escape(value, quote=True)}"'
                          for key, value in marks.items())
        self.parts.append(f"<{tag}{written}>" + html.escape(text, quote=False))
        self.open_elements.append(name)
        self.names.append((name, tag))
        return name

    def end(self, tag):
        self.open_elements.pop()
        self.parts.append(f"</{tag}>")

    def leaf(self, tag, text="", **attributes):
        self.start(tag, text, **attributes)
        self.end(tag)

    def void(self, tag, **attributes):
        self.start(tag, **attributes)
        self.open_elements.pop()

    def container(self, tag, index, fragment, **attributes):
        self.start(tag, data_zem_container=str(index), **attributes)
        self.parts.append(fragment)
        self.end(tag)

    def finish(self):
        self.start("form", action="/reply", id="reply")
        self.void("input", name="text")
        self.leaf("button", "reply")
        self.end("form")
        self.start("div", id="sidebar")
        self.leaf("a", "rules", href="#rules")
        self.end("div")
        self.leaf("script", "window.zemHostScript = true;")
        self.end("body")
        self.parts.append("</html>")
        return "".join(self.parts)


def posts_in_divs(page, fragments, index):
    page.start("div", id="posts")
    for number, fragment in enumerate(fragments):
        page.start("div", class_="post")
        page.leaf("div", f"author {number}", class_="author")
        page.container("div", index + number, fragment, class_="text")
        page.leaf("div", f"signature {number}", class_="signature")
        page.end("div")
    page.end("div")


def posts_in_one_table(page, fragments, index):
    page.start("table", id="posts")
    page.start("tbody")
    for number, fragment in enumerate(fragments):
        page.start("tr")
        page.leaf("td", f"author {number}")
        page.container("td", index + number, fragment)
        page.leaf("td", f"signature {number}")
        page.end("tr")
    page.end("tbody")
    page.end("table")


def one_table_per_post(page, fragments, index):
    for number, fragment in enumerate(fragments):
        page.start("table", class_="post")
        page.start("tbody")
        page.start("tr")
        page.leaf("td", f"author {number}")
        page.end("tr")
        page.start("tr")
        page.container("td", index + number, fragment)
        page.end("tr")
        page.start("tr")
        page.leaf("td", f"signature {number}")
        page.end("tr")
        page.end("tbody")
        page.end("table")


def comments_in_a_list(page, fragments, index):
    page.start("ol", class_="comments")
    for number, fragment in enumerate(fragments):
        page.leaf("li", f"comment before {number}")
        page.container("li", index + number, fragment)
        page.leaf("li", f"comment after {number}")
    page.end("ol")


def previews_in_forms(page, fragments, index):
    for number, fragment in enumerate(fragments):
        page.start("form", action=f"/preview/{number}")
        page.leaf("label", f"preview {number}")
        page.container("div", index + number, fragment, class_="preview")
        page.leaf("textarea", f"draft {number}", name="text")
        page.end("form")


# name: (the posts' shape, quirks mode)
HOSTS = {
    "posts in divs": (posts_in_divs, False),
    "posts in divs, quirks mode": (posts_in_divs, True),
    "all posts in one table": (posts_in_one_table, False),
    "one table per post": (one_table_per_post, False),
    "comments in an ol": (comments_in_a_list, False),
    "previews in forms": (previews_in_forms, False),
}


def host_page(shape, fragments, quirks=False):
    """The page's markup and the names of its host elements."""
    page = HostPage(quirks)
    shape(page, fragments, 0)
    return page.finish(), page.names


PROBE = """((hostCount, marker, withContents = true) => {
  const problems = [];
  if (!window.__zemSeen) problems.push('the watch did not run');
  for (const seen of window.__zemSeen || []) problems.push('a script ran: ' + seen);
  if (marker in window) problems.push('a script ran: ' + marker + ' is set');
  if (window.zemHostScript !== true) problems.push("the host's own script did not run");
  const describe = element => element ? '<' + element.localName +
      (element.dataset.zemHost ? ' ' + element.dataset.zemHost : '') + '>' : 'none';
  const hosts = document.querySelectorAll('[data-zem-host]');
  const seen = new Map();
  for (const element of hosts) {
    const name = element.dataset.zemHost;
    seen.set(name, (seen.get(name) || 0) + 1);
    const parent = element.parentElement;
    const expected = element.dataset.zemParent;
    if (expected && (!parent || parent.dataset.zemHost !== expected)) {
      problems.push('host element ' + describe(element) + ' has the parent ' + describe(parent) +
                    ', not ' + expected + ' (near container ' + nearest(element) + ')');
    }
  }
  for (const [name, count] of seen) {
    if (count !== 1) problems.push('host element ' + name + ' is there ' + count + ' times');
  }
  if (seen.size !== hostCount) {
    problems.push(seen.size + ' of the ' + hostCount + ' host elements are there');
  }
  function nearest(node) {
    // The container written last before the node, for the report.
    let last = 'none';
    for (const container of document.querySelectorAll('[data-zem-container]')) {
      if (container.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING) {
        last = container.dataset.zemContainer;
      }
    }
    return last;
  }
  // Outside the containers: only host elements and their own text.
  const outside = node => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.ELEMENT_NODE) {
        if (!child.hasAttribute('data-zem-host')) {
          problems.push('element <' + child.localName + '> outside every container, in ' +
                        describe(node) + ' (after container ' + nearest(child) + ')');
        } else if (!child.hasAttribute('data-zem-container')) {
          outside(child);
        }
      } else if (child.nodeType === Node.TEXT_NODE) {
        if (node.dataset.zemText !== child.data) {
          problems.push('text ' + JSON.stringify(child.data.slice(0, 40)) +
                        ' outside every container, in ' + describe(node) +
                        ' (after container ' + nearest(child) + ')');
        }
      } else {
        problems.push('a node of type ' + child.nodeType + ' outside every container');
      }
    }
  };
  outside(document.body);
  // Each container's subtree as tags and text.
  const contents = {};
  for (const container of withContents ? document.querySelectorAll('[data-zem-container]') : []) {
    const events = [];
    const walk = node => {
      for (const child of node.childNodes) {
        if (child.nodeType === Node.TEXT_NODE) {
          events.push(['text', child.data]);
        } else if (child.nodeType === Node.COMMENT_NODE) {
          events.push(['comment', child.data]);
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          events.push(['start', child.localName,
                       [...child.attributes].map(attribute => [attribute.name, attribute.value])]);
          walk(child);
          events.push(['end', child.localName]);
        }
      }
    };
    walk(container);
    const name = container.dataset.zemContainer;
    if (name in contents) problems.push('container ' + name + ' is there twice');
    let below = 0;
    for (let element = container.parentElement; element; element = element.parentElement) below++;
    contents[name] = {events, below};
  }
  return {problems, contents};
})"""


def _tree_events(events):
    """The browser's walk in the parser check's form: attributes sorted,
    void elements without an end, adjacent texts joined."""
    result = []
    for event in events:
        if event[0] == "start":
            result.append(("start", event[1], tuple(sorted(tuple(pair) for pair in event[2]))))
        elif event[0] == "end":
            if event[1] not in parser_check.constants.voidElements:
                result.append(("end", event[1]))
        else:
            result.append(tuple(event))
    return parser_check.normalised(result)


def _depth(events):
    """How many elements deep the markup nests."""
    depth = deepest = 0
    for event in events:
        if event[0] == "start" and event[1] not in parser_check.constants.voidElements:
            depth += 1
            deepest = max(deepest, depth)
        elif event[0] == "end":
            depth -= 1
    return deepest


def _tokens(fragment):
    text = parser_check.decode(fragment)
    return None if text is None else parser_check.tokens_of(text)


class Loads:
    """Host pages written to a folder and opened in a few browsers side by
    side; each load gives its problems, each named by the host shape and
    the fragments' names."""

    def __init__(self, folder, browsers):
        self.folder = folder
        self.browsers = browsers
        self.count = 0
        self.fragments = 0
        self.placed = 0

    def problems(self, named_fragments, per_page=PER_PAGE):
        """(name, fragment bytes) pairs, each in every host shape: the
        problems found, one line each."""
        with concurrent.futures.ProcessPoolExecutor() as pool:
            tokens = list(pool.map(_tokens, [fragment for _, fragment in named_fragments],
                                   chunksize=64))
        pages = []
        for host, (shape, quirks) in HOSTS.items():
            for start in range(0, len(named_fragments), per_page):
                batch = named_fragments[start:start + per_page]
                texts = [fragment.decode("utf-8", "replace") for _, fragment in batch]
                markup, names = host_page(shape, texts, quirks)
                self.count += 1
                path = os.path.join(self.folder, f"page-{self.count}.html")
                with open(path, "wb") as out:
                    out.write(markup.encode("utf-8"))
                pages.append((host, path, len(names), start, [name for name, _ in batch]))
        self.fragments += len(named_fragments)
        self.placed += len(named_fragments) * len(HOSTS)

        def open_share(number):
            found = []
            browser = self.browsers[number]
            for host, path, host_count, first, names in pages[number::len(self.browsers)]:
                browser.open("file://" + path)
                result = browser.evaluate(
                    f"{PROBE}({host_count}, {json.dumps(injections.MARKER)})")
                label = f"{host}, page of {names[0]!r}...:"
                found.extend(f"{label} {problem}" for problem in result["problems"])
                for index, name in enumerate(names):
                    written = tokens[first + index]
                    if written is None:
                        found.append(f"{host}: {name!r}: not valid UTF-8")
                        continue
                    content = result["contents"].get(str(index), {"events": [], "below": 0})
                    built = _tree_events(content["events"])
                    if content["below"] + _depth(written) > CHROMIUM_DEEPEST:
                        found.append(f"{host}: {name!r}: nests {_depth(written)} elements deep "
                                     f"in a container {content['below']} below <html>, past "
                                     f"the {CHROMIUM_DEEPEST} that Chromium builds as written")
                    elif built != written:
                        found.append(f"{host}: {name!r}: its container holds other than it: "
                                     f"{parser_check.describe_difference(written, built)}")
            return found

        with concurrent.futures.ThreadPoolExecutor(len(self.browsers)) as pool:
            return [problem for share in pool.map(open_share, range(len(self.browsers)))
                    for problem in share]


def named_outputs(named_articles, emoticons_too=True, safe=True, dialect="classic"):
    """(name, fragment) for each (name, article), emoticons off and on."""
    result = []
    for emoticons in ((False, True) if emoticons_too else (False,)):
        outputs = parser_check.convert_many([article for _, article in named_articles],
                                            emoticons=emoticons, safe=safe, dialect=dialect)
        result.extend((f"{name} (emoticons {'on' if emoticons else 'off'})", output)
                      for (name, _), output in zip(named_articles, outputs))
    return result


class BrowserPages(unittest.TestCase):
    """Browsers open for the tests of a class, and the figures of its loads."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zem-safe-structure-")
        cls.browsers = [
            safe_browser.watched_browser(
                os.path.join(ARTIFACTS or cls.folder, f"chromium_structure_{number}.log"))
            for number in range(BROWSERS)]
        cls.loads = Loads(cls.folder, cls.browsers)
        cls.started = time.monotonic()

    @classmethod
    def tearDownClass(cls):
        print(f"{cls.loads.fragments} fragments, each in {len(HOSTS)} host shapes "
              f"({cls.loads.placed} posts), {cls.loads.count} page loads in "
              f"{len(cls.browsers)} browsers, "
              f"{time.monotonic() - cls.started:.1f} s")
        for browser in cls.browsers:
            browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)


class FragmentsInForumPages(BrowserPages):
    def assertNoProblems(self, problems):
        self.assertEqual(problems, [], "\n" + "\n".join(problems[:30]))

    def test_the_reproductions_stay_in_their_posts(self):
        self.assertNoProblems(self.loads.problems(named_outputs(
            [(repr(article), article) for article in parser_check.REPRODUCTIONS])))

    def test_the_injection_corpus_stays_in_its_posts(self):
        # In every dialect: the forum dialect's and the probe tags' blocks,
        # details and quotations among the host's elements too.
        fragments = []
        for dialect in injections.DIALECTS:
            fragments += named_outputs([(attempt["name"], attempt["article"])
                                        for attempt in injections.load(dialect)],
                                       dialect=dialect)
        self.assertNoProblems(self.loads.problems(fragments))

    def test_the_safe_cases_stay_in_their_posts(self):
        cases = [case for case in casefile.read_all()
                 if case.safe and os.path.basename(case.file) == "safe_mode.txt"]
        self.assertGreater(len(cases), 50)
        named = []
        for emoticons in (False, True):
            chosen = [case for case in cases if case.emoticons == emoticons]
            outputs = parser_check.convert_many([case.article for case in chosen],
                                                emoticons=emoticons)
            named += [(f"{case.file}:{case.line} {case.name}", output)
                      for case, output in zip(chosen, outputs)]
        self.assertNoProblems(self.loads.problems(named))

    def test_the_deepest_nesting_is_built_as_written(self):
        # Opening tags far past the safe mode's bound: the elements it keeps
        # open, with the host's own around them, stay within the browser's
        # depth in every shape; so do blocks that write several levels each
        # (a code block six, a table two), nested as deep as the block stack
        # allows and deeper.
        nestings = [("[sup]", 1000), ("[left]", 1000), ("[code]", 200),
                    ("[table][tr][td][code]", 100), ("[code][table][tr][td]", 100)]
        self.assertNoProblems(self.loads.problems(named_outputs(
            [(f"{tags} x {times}", tags.encode() * times + b"x") for tags, times in nestings])))

    def test_generated_hostile_articles_stay_in_their_posts(self):
        articles = parser_check.hostile_articles(GENERATED, seed=11)
        named = [(f"generated {number}: {article[:60]!r}", article)
                 for number, article in enumerate(articles)]
        half = len(named) // 2
        fragments = named_outputs(named[:half], emoticons_too=False)
        fragments += [(f"{name} (emoticons on)", output) for (name, _), output in zip(
            named[half:], parser_check.convert_many([a for _, a in named[half:]], emoticons=True))]
        self.assertEqual(len(fragments), GENERATED)
        self.assertNoProblems(self.loads.problems(fragments))


KINDS = ("has the parent", "outside every container", "holds other than it")


class TheCheckSees(BrowserPages):
    """The unsafe mode's markup of the reproductions, each alone in a page
    of every shape: each must break out of its post in some shape, or the
    silence over the safe mode means nothing."""

    def test_each_reproduction_in_the_unsafe_mode(self):
        fragments = named_outputs([(repr(article), article)
                                   for article in parser_check.REPRODUCTIONS],
                                  emoticons_too=False, safe=False)
        kinds = set()
        for name, fragment in fragments:
            with self.subTest(article=name):
                problems = self.loads.problems([(name, fragment)], per_page=1)
                self.assertNotEqual(problems, [])
                for kind in KINDS:
                    if any(kind in problem for problem in problems):
                        kinds.add(kind)
        # A host element moved or wrapped, a node out of its post, a post
        # that lost or gained nodes: all three are seen.
        self.assertEqual(kinds, set(KINDS))

    def test_a_fragment_deeper_than_the_browser_builds(self):
        problems = "\n".join(self.loads.problems(
            named_outputs([("[sup] x 600", b"[sup]" * 600 + b"x")], emoticons_too=False,
                          safe=False), per_page=1))
        self.assertIn(f"past the {CHROMIUM_DEEPEST} that Chromium builds as written", problems)

    def test_a_script_and_a_closed_host_element(self):
        problems = "\n".join(self.loads.problems(
            [("control", b"<img src=x onerror=\"alert(1)\"></div></li></td></form>x")],
            per_page=1))
        for expected in ("a script ran: alert(1)", "has the parent", "outside every container"):
            self.assertIn(expected, problems)


if __name__ == "__main__":
    if not find_chromium():
        print("chromium is not on PATH: skipped")
        sys.exit(SKIPPED)
    unittest.main()
