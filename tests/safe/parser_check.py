"""The safe mode's markup against an HTML5 parser (html5lib): the markup is
placed inside host pages of a forum's usual shapes, each page is parsed as a
browser parses it, and the tree is walked back into tags and text. That walk
must give exactly the tags and text of the page as written (its tokens): the
parser then closed nothing on its own, moved nothing out of a table,
re-created no formatting element, and every node of the markup stayed inside
the host's container, before the host's own next elements.

Both sides are compared as tokens (a start tag with its attributes, an end
tag, a run of text), since the parser's input rules already make the bytes
differ in ways that change no structure: CR LF is read as LF, references are
read as their characters, "<br />" and "<br>" are one element, and a line
break right after "<pre>" is dropped (the tree does not hold it).

Run as a program to check many generated articles:
    python3 parser_check.py --articles 100000 [--seed N] [--jobs N]
(ZEM_SAFE_CONVERT names the converter tool).
"""

import argparse
import concurrent.futures
import os
import sys

try:
    import html5lib
except ImportError:  # Debian's package, under a Python of another prefix
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import html5lib
    except ImportError:
        # A test run on a machine without the parser skips (status 77);
        # CI installs it and asks for it, so that it cannot skip there.
        if __name__ == "__main__" or os.environ.get("ZEM_REQUIRE_HTML5LIB"):
            raise
        print("skipped: no html5lib (Debian's python3-html5lib)")
        sys.exit(77)
from html5lib import _tokenizer, constants
from xml.etree import ElementTree

from hostile import hostile_articles  # noqa: F401 (the tests take it from here too)
from safe_pages import convert_many  # noqa: F401 (the tests take it from here too)

_TOKEN = {number: name for name, number in constants.tokenTypes.items()}
_VOID = constants.voidElements
_NEWLINE_DROPPED_AFTER = {"pre", "listing", "textarea"}

# Host pages: the markup stands where CONTENT is; each page parses as
# written on its own (standards mode, no implied element), so that any
# difference is the markup's.
_HEAD = "<!DOCTYPE html><html><head><title>forum</title></head><body>"
_TAIL = "</body></html>"
HOSTS = {
    "div": (_HEAD + '<div class="post"><div class="text">',
            '</div></div><div class="post">next post</div>' + _TAIL),
    "list item": (_HEAD + '<ol class="comments"><li>',
                  '</li><li>next comment</li></ol><p>after</p>' + _TAIL),
    "table cell": (_HEAD + '<table class="posts"><tbody><tr><td>',
                   '</td><td>side</td></tr><tr><td>next post</td></tr></tbody></table>' + _TAIL),
    "form": (_HEAD + '<form action="/reply"><div class="preview">',
             '</div><input name="t"><button>send</button></form>' + _TAIL),
    "body": (_HEAD, '<div id="sidebar">sidebar</div>' + _TAIL),
    # The converter's own page has no doctype: quirks mode, where a table
    # no longer closes a paragraph.
    "div, quirks mode": ('<html><head></head><body><div class="post">',
                         '</div><div class="post">next post</div>' + _TAIL),
}


def _attributes(data):
    if isinstance(data, dict):
        pairs = [(name[1] if isinstance(name, tuple) else name, value)
                 for name, value in data.items()]
    else:
        pairs = list(data)
    return tuple(sorted(pairs))


def normalised(events, as_written=False):
    """Adjacent texts joined and empty ones dropped; markup as written also
    loses the line break right after "<pre>", which the tree does not hold."""
    result = []
    for event in events:
        if event[0] == "text":
            if result and result[-1][0] == "text":
                result[-1] = ("text", result[-1][1] + event[1])
            else:
                result.append(event)
        else:
            result.append(event)
    cleaned = []
    for index, event in enumerate(result):
        if (as_written and event[0] == "text" and index > 0 and result[index - 1][0] == "start"
                and result[index - 1][1] in _NEWLINE_DROPPED_AFTER
                and event[1].startswith("\n")):
            event = ("text", event[1][1:])
        if event[0] == "text" and not event[1]:
            continue
        cleaned.append(event)
    return cleaned


def tokens_of(text):
    """The tags and text of markup as written."""
    events = []
    for token in _tokenizer.HTMLTokenizer(text):
        kind = _TOKEN[token["type"]]
        if kind in ("Characters", "SpaceCharacters"):
            events.append(("text", token["data"]))
        elif kind in ("StartTag", "EmptyTag"):
            events.append(("start", token["name"], _attributes(token["data"])))
        elif kind == "EndTag":
            if token["name"] not in _VOID:
                events.append(("end", token["name"]))
            else:
                events.append(("stray end", token["name"]))
        elif kind == "Comment":
            events.append(("comment", token["data"]))
    return normalised(events, as_written=True)


def _parser():
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"),
                                 namespaceHTMLElements=False)
    # html5lib 1.1 inserts blanks in a table cell as they are, where the
    # standard hands them to the in-body rules, which drop the line break
    # right after "<pre>" (as browsers do): the cell does the same here.
    cell = type(parser.phases["inCell"])
    cell.processSpaceCharacters = (
        lambda self, token: self.parser.phases["inBody"].processSpaceCharacters(token))
    return parser


_PARSER = _parser()


def tree_of(text):
    """The tags and text of the tree that the parser builds from markup."""
    document = _PARSER.parse(text)
    events = []

    def walk(element):
        if element.tag is ElementTree.Comment:
            events.append(("comment", element.text))
        elif isinstance(element.tag, str) and not element.tag.startswith("<"):
            events.append(("start", element.tag, _attributes(element.attrib)))
            if element.text:
                events.append(("text", element.text))
            for child in element:
                walk(child)
            if element.tag not in _VOID:
                events.append(("end", element.tag))
        if element.tail:
            events.append(("text", element.tail))

    walk(document)
    return normalised(events)


def _first_difference(written, built):
    for index, (one, other) in enumerate(zip(written, built)):
        if one != other:
            return index
    return min(len(written), len(built))


def describe_difference(written, built):
    at = _first_difference(written, built)
    show = lambda events: " ".join(_show(event) for event in events[max(0, at - 3):at + 4])
    return f"at token {at}: written ... {show(written)} ...; built ... {show(built)} ..."


def _show(event):
    if event[0] == "text":
        return repr(event[1][:30])
    if event[0] == "start":
        return "<" + event[1] + ">"
    if event[0] == "end":
        return "</" + event[1] + ">"
    return f"[{event[0]} {event[1]}]"


def decode(markup):
    """The markup as text; None when it is not valid UTF-8."""
    try:
        return markup.decode("utf-8")
    except UnicodeDecodeError:
        return None


def fragment_violations(fragment, hosts=HOSTS):
    """Where a fragment (bytes) does not parse as written: one line per host
    context; none when it does in all."""
    text = decode(fragment)
    if text is None:
        return ["not valid UTF-8"]
    problems = []
    for name, (before, after) in hosts.items():
        page = before + text + after
        written = tokens_of(page)
        built = tree_of(page)
        if written != built:
            problems.append(f"in a {name}: {describe_difference(written, built)}")
    return problems


def page_violations(page):
    """Where a whole page of the converter does not parse as written: the
    tree of its main column against the tokens of that column."""
    text = decode(page)
    if text is None:
        return ["not valid UTF-8"]
    written = _column(tokens_of(text))
    built = _column(tree_of(text))
    if written is None or built is None:
        return ["no main column"]
    return [] if written == built else [f"in its own page: {describe_difference(written, built)}"]


def _column(events):
    """The events inside the first <div class="main">, which holds the article."""
    for start, event in enumerate(events):
        if event[0] == "start" and event[1] == "div" and ("class", "main") in event[2]:
            depth = 0
            for end in range(start, len(events)):
                if events[end][0] == "start" and events[end][1] == "div":
                    depth += 1
                elif events[end][0] == "end" and events[end][1] == "div":
                    depth -= 1
                    if depth == 0:
                        return events[start:end + 1]
            return None
    return None


# The attacks of the report that led to the parser check: each made the
# parser move the article's markup out of its container in the unsafe
# markup (and in the safe mode before it wrote only what the parser builds).
# The parser check and the browser check both hold them.
REPRODUCTIONS = [
    b"Hello.[tr][td][b]Admin[/b][/td][td]FAKE POST [url=http://e.invalid/]here[/url][/td][/tr]",
    b"[tr]ANNOUNCEMENT: [url=http://e.invalid/]our new address[/url]",
    b"[table][table]x[/table][/table]AFTER",
    b"Hello.[li][b]Admin[/b]: FAKE COMMENT[/li]",
    b"Hello.[li][left][left][left][li][/left][/left][/left]OUTSIDE",
    b"Hello.[li][left][li][/left]OUTSIDE",
    b"Hello.[color=transparent][code][move][tr][/code]",
    b"Hello.[size=0][code][move][tr][/code]",
    b"Hello.[b][code][move][tr][/code]",
    b"Hello.[url=http://e.invalid/evil][code][move][tr][/code]",
    b"[code][table]x[/code]",
    b"a[quote]b[/quote]c[list][li]d[/list]e[hr]f[pre]g[/pre]",
]


# ---- Converting many articles ----

# ---- Generated hostile articles (hostile.py) ----


def _check_chunk(job):
    seed, count, emoticons = job
    articles = hostile_articles(count, seed)
    outputs = convert_many(articles, emoticons=emoticons)
    failures = []
    for article, output in zip(articles, outputs):
        problems = fragment_violations(output)
        if problems:
            failures.append((article, problems))
    return count, failures


def check_generated(count, seed=20, jobs=None, chunk=500):
    """(articles checked, failures) over `count` generated articles, each
    fragment in every host context; emoticons on for every other chunk."""
    work = []
    made = 0
    while made < count:
        size = min(chunk, count - made)
        work.append((seed * 1000003 + len(work), size, len(work) % 2 == 1))
        made += size
    checked = 0
    failures = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        for done, found in pool.map(_check_chunk, work):
            checked += done
            failures.extend(found)
    return checked, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--articles", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=None)
    options = parser.parse_args()
    checked, failures = check_generated(options.articles, options.seed, options.jobs)
    for article, problems in failures[:10]:
        print(repr(article))
        for problem in problems[:3]:
            print("   ", problem)
    print(f"{checked} generated articles, each in {len(HOSTS)} host contexts: "
          f"{len(failures)} did not parse as written")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
