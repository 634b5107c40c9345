"""The forum dialect's markup through an HTML5 parser: every case of the
case files read in a dialect other than the classic one, in the safe mode
and in the written markup, parses without a single parse error inside an
HTML5 document, and its tree is the markup as written in every host
context of a forum's pages (parser_check.py)."""

import os
import sys
import unittest

import parser_check
from html5lib import html5parser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import casefile  # noqa: E402

DOCUMENT = ("<!DOCTYPE html><html><head><title>post</title></head><body>",
            "</body></html>")


def parse_errors(fragment):
    parser = html5parser.HTMLParser()
    parser.parse(DOCUMENT[0] + fragment.decode("utf-8") + DOCUMENT[1])
    return [f"line {line}, column {column}: {code} {data or ''}"
            for (line, column), code, data in parser.errors]


class DialectCases(unittest.TestCase):
    def test_every_dialect_case_parses_as_written_without_errors(self):
        cases = [case for case in casefile.read_all(every_dialect=True)
                 if case.dialect != "classic"]
        self.assertGreater(len(cases), 100)
        self.assertTrue(any(not case.safe for case in cases))
        failures = []
        for case in cases:
            self.assertFalse(case.page, "%r: the check takes fragments" % case)
            problems = parse_errors(case.expected) + parser_check.fragment_violations(case.expected)
            if problems:
                failures.append("%r:\n    %s" % (case, "\n    ".join(problems[:3])))
        self.assertEqual(failures, [], "\n" + "\n".join(failures[:20]))

    def test_the_check_finds_a_parse_error(self):
        self.assertTrue(parse_errors(b"<p><blockquote>a</blockquote></p>"))
        self.assertTrue(parse_errors(b"<h2><h3>a</h3></h2>"))
        self.assertEqual(parse_errors(b"<p>a</p><blockquote>b</blockquote>"), [])


if __name__ == "__main__":
    unittest.main()
