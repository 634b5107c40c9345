"""The injection corpus through the safe mode, every output tokenized and
held against what the converter may write (markup_check.py); and the
checker itself, against markup that breaks each of its rules."""

import unittest

import injections
import markup_check
import safe_pages


def dialect_of(attempt):
    return attempt.get("dialect", "classic")


def describe(attempt, fragment, emoticons):
    return (f"{attempt['name']} ({'fragment' if fragment else 'page'}, "
            f"emoticons {'on' if emoticons else 'off'})")


class Corpus(unittest.TestCase):
    def test_the_corpus_file_is_what_the_forms_and_places_make(self):
        with open(injections.CORPUS, encoding="ascii") as handle:
            self.assertEqual(handle.read(), injections.render(),
                             "run python3 tests/safe/injections.py")
        for dialect in injections.DIALECTS:
            self.assertGreaterEqual(len(injections.load(dialect)), 150, dialect)


class SafeModeOutputs(unittest.TestCase):
    """The corpus in every dialect: the classic one, the forum dialect and
    the probe tags, each output held to what its dialect may write."""

    @classmethod
    def setUpClass(cls):
        cls.outputs = safe_pages.converted_corpus()

    def test_every_dialect_is_converted(self):
        self.assertEqual({dialect_of(attempt) for attempt, _, _, _ in self.outputs},
                         set(injections.DIALECTS))

    def test_every_output_holds_only_what_the_converter_may_write(self):
        failures = []
        for attempt, fragment, emoticons, output in self.outputs:
            violations = markup_check.check(output, dialect_of(attempt))
            if violations:
                failures.append(describe(attempt, fragment, emoticons) + ":\n    "
                                + "\n    ".join(violations[:5]))
        print(f"{len(self.outputs)} outputs of {len(self.outputs) // 4} attempts in "
              f"{len(injections.DIALECTS)} dialects checked, "
              f"{len(failures)} with violations")
        self.assertEqual(failures, [], "\n" + "\n".join(failures[:40]))

    def test_no_payload_bytes_reach_the_page_as_markup(self):
        # The payload's own "<": written as "&lt;" wherever it lands.
        for attempt, fragment, emoticons, output in self.outputs:
            for needle in (b"<script", b"<svg", b"<iframe", b"<img src=x", b"onerror=\"",
                           b"onmouseover=\""):
                with self.subTest(describe(attempt, fragment, emoticons)):
                    self.assertNotIn(needle, output.lower())


class UnsafeModeIsCaught(unittest.TestCase):
    """The same corpus in the unsafe mode passes the article's HTML through:
    the checker must see it, or its silence over the safe mode means
    nothing."""

    def test_the_checker_flags_the_pass_through(self):
        flagged = 0
        attempts = injections.load()
        for attempt in attempts:
            output = safe_pages.convert(attempt, fragment=True, emoticons=False, safe=False)
            flagged += bool(markup_check.check(output))
        # Every attempt but the style values that happen to be valid and the
        # payloads that are text in any mode (about half of the corpus: the
        # unsafe fragment closes its own paragraph, so an attempt is flagged
        # for what it brings, not for the page's end).
        self.assertGreater(flagged, len(attempts) // 2)


class Checker(unittest.TestCase):
    CLEAN = [
        b'<p><b>a</b> &amp; &lt; &#60; &#x3c; &nbsp;<br />\r\n</p>\r\n',
        b'<a href="http://a.invalid/?a=1&amp;b=2">x</a>',
        b'<a href="mailto:a@b">x</a><a href="  FTP://a">y</a><a href="#x:y">z</a>',
        b'<img src="emoticons/smiley.gif" alt=":)" /><img src="a/b:c" />',
        b'<a href="https://e.invalid/" rel="nofollow ugc noopener" target="_blank">x</a>',
        b'<link rel="stylesheet" href="https://cdn.invalid/zem/zem.css" type="text/css" />',
        b'<font style="font-size:  1.5em;">a</font><font style="color:  #abcd;">b</font>'
        b'<font style="font-family:  Arial, \'Sans\';">c</font><font>d</font>',
        b'<div class="left"></div><span class="comment"></span>',
    ]
    BROKEN = [
        (b'<script>x</script>', "element <script>"),
        (b'<b onclick="x">a</b>', "event handler"),
        (b'<a href="java\tscript:x">a</a>', "not allowed"),
        (b'<a href="\x01 JavaScript:x">a</a>', "not allowed"),
        (b'<a href="&#106;avascript:x">a</a>', "not allowed"),
        (b'<img src="data:text/html,x" />', "not allowed"),
        (b'<a title="x">a</a>', "attribute title="),
        (b'<font style="color: red">a</font>', "not allowed"),
        (b'<font style="font-size:  1x;">a</font>', "not allowed"),
        (b'<div class="x"></div>', "not allowed"),
        (b'<b><i>a</b></i>', "innermost"),
        (b'</b>', "nothing open"),
        (b'<p><b>a', "left open: <p> <b>"),
        (b'<p>a < b</p>', "raw '<'"),
        (b'<p>a > b</p>', "raw '>'"),
        (b'<p>a & b</p>', "begins no reference"),
        (b'<p>&lt</p>', "begins no reference"),
        (b'<!-- x -->', "a comment"),
        (b'<![CDATA[x]]>', "declaration"),
        (b'<p />', "holds nothing"),
        (b'<br></br>', "holds nothing"),
        (b'<p>a\x1b$Bb</p>', "control character"),
        (b'<p>a\x7f</p>', "control character"),
        (b'<p>a\xc3</p>', "not valid UTF-8"),
        (b'<p>\xed\xa0\x80</p>', "not valid UTF-8"),
        (b'<a href="//e.invalid/x">a</a>', "not allowed"),
        (b'<a href=" \\\\e.invalid\\share">a</a>', "not allowed"),
        (b'<img src="/\t\\e.invalid" />', "not allowed"),
        (b'<font style="font-size:  73px;">a</font>', "not allowed"),
        (b'<font style="font-size:  8.5em;">a</font>', "not allowed"),
    ]

    # Each dialect's allow-list: what its rows write passes, what they do not
    # write (or the classic dialect's markup in another dialect) is flagged.
    DIALECT_CLEAN = [
        ("forum", b'<p><strong>a</strong><span style="color: #abc">b</span>'
                  b'<span style="font-size: x-large">c</span></p>'
                  b'<blockquote><div class="quote-source"><cite>A wrote on '
                  b'<time datetime="2017-07-14T02:40Z">x</time>:</cite></div>q</blockquote>'
                  b'<details class="spoiler"><summary>t</summary></details>'
                  b'<pre><code class="language-c++">x</code></pre><ol type="a"><li>i</li></ol>'),
        ("probe tags", b'<p><span title="&quot;x&#39;" class="probe">a</span>'
                       b'<q cite="/a">b</q></p><div class="a-1" id="a_1">c</div>'),
    ]
    DIALECT_BROKEN = [
        ("forum", b'<font style="color:  red;">a</font>', "element <font>"),
        ("forum", b'<span style="color: red;x:y">a</span>', "not allowed"),
        ("forum", b'<span style="font-size: 99px">a</span>', "not allowed"),
        ("forum", b'<code class="language-a b">x</code>', "not allowed"),
        ("forum", b'<span title="x">a</span>', "attribute title="),
        ("probe tags", b'<q cite="javascript:x">a</q>', "not allowed"),
        ("probe tags", b'<div id="a b">x</div>', "not allowed"),
        ("classic", b'<strong>a</strong>', "element <strong>"),
    ]

    def test_each_dialect_has_its_own_allow_list(self):
        for dialect, markup in self.DIALECT_CLEAN:
            with self.subTest(dialect=dialect, markup=markup):
                self.assertEqual(markup_check.check(markup, dialect), [])
        for dialect, markup, message in self.DIALECT_BROKEN:
            with self.subTest(dialect=dialect, markup=markup):
                violations = markup_check.check(markup, dialect)
                self.assertTrue(any(message in violation for violation in violations),
                                violations)

    def test_clean_markup_passes(self):
        for markup in self.CLEAN:
            with self.subTest(markup=markup):
                self.assertEqual(markup_check.check(markup), [])

    def test_each_rule_is_enforced(self):
        for markup, message in self.BROKEN:
            with self.subTest(markup=markup):
                violations = markup_check.check(markup)
                self.assertTrue(any(message in violation for violation in violations),
                                violations)

    def test_scheme_as_a_browser_reads_it(self):
        for address, scheme in [("http://a", "http"), (" \x00\x1fJaVa\tScR\nipt\r:x", "javascript"),
                                ("a/b:c", ""), ("a?b:c", ""), ("#a:b", ""), ("x", ""),
                                ("data:,x\x7f", "data"), ("\x7fjavascript:x", ""),
                                ("\u2028javascript:x", ""), ("a b:c", ""), ("+a:b", ""),
                                ("a+b.c-d:x", "a+b.c-d"), ("\ufffdjavascript:x", "")]:
            with self.subTest(address=address):
                self.assertEqual(markup_check.scheme_of(address), scheme)


if __name__ == "__main__":
    unittest.main()
