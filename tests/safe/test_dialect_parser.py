"""The forum dialect's markup through an HTML5 parser: every case of the
case files read in a dialect other than the classic one, in the safe mode
and in the written markup, parses without a single parse error inside an
HTML5 document, and its tree is the markup as written in every host
context of a forum's pages (parser_check.py); a case of a whole page
parses on its own without an error but the missing doctype (the page has
none, as the classic dialect's), its main column as written."""

import glob
import os
import sys
import unittest

import parser_check
from html5lib import html5parser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import casefile  # noqa: E402

DOCUMENT = ("<!DOCTYPE html><html><head><title>post</title></head><body>",
            "</body></html>")


CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cases")


def parse_errors(markup, page=False):
    parser = html5parser.HTMLParser()
    parser.parse(markup.decode("utf-8") if page
                 else DOCUMENT[0] + markup.decode("utf-8") + DOCUMENT[1])
    return [f"line {line}, column {column}: {code} {data or ''}"
            for (line, column), code, data in parser.errors
            if not (page and code == "expected-doctype-but-got-start-tag")]


class DialectCases(unittest.TestCase):
    def test_every_dialect_case_parses_as_written_without_errors(self):
        cases = [case for case in casefile.read_all(every_dialect=True)
                 if case.dialect != "classic"]
        self.assertGreater(len(cases), 100)
        self.assertTrue(any(not case.safe for case in cases))
        # Every forum case file, each in both markups, pages and fragments.
        forum_files = {os.path.basename(path)
                       for path in glob.glob(os.path.join(CASES, "forum_*.txt"))}
        for name in forum_files:
            modes = {case.safe for case in cases if os.path.basename(case.file) == name}
            self.assertEqual(modes, {True, False}, name)
        self.assertEqual({case.page for case in cases}, {True, False})
        failures = []
        for case in cases:
            if case.page:
                problems = (parse_errors(case.expected, page=True)
                            + parser_check.page_violations(case.expected))
            else:
                problems = (parse_errors(case.expected)
                            + parser_check.fragment_violations(case.expected))
            if problems:
                failures.append("%r:\n    %s" % (case, "\n    ".join(problems[:3])))
        self.assertEqual(failures, [], "\n" + "\n".join(failures[:20]))

    def test_the_check_finds_a_parse_error(self):
        self.assertTrue(parse_errors(b"<p><blockquote>a</blockquote></p>"))
        self.assertTrue(parse_errors(b"<h2><h3>a</h3></h2>"))
        self.assertEqual(parse_errors(b"<p>a</p><blockquote>b</blockquote>"), [])
        self.assertEqual(parse_errors(b"<html><body><p>a</p></body></html>", page=True), [])
        self.assertTrue(parse_errors(b"<html><body><p><h2>a</h2></p></body></html>", page=True))


if __name__ == "__main__":
    unittest.main()
