"""Each inline tag of the safe mode, held to what a writer expects of it:
closed by its own closer and by no other, crossed with every other, cut by
a paragraph's end, and a closer with nothing of its kind open left as text.

The expected markup comes from the element names below, written from what
the tags mean, not from the converter's tables: a table row pointing a
closer at the wrong element, or an element left out of the inline set,
shows here as a visibly wrong fragment."""

import os
import unittest

from safe_pages import convert_many

TOOL = os.environ.get("ZEM_SAFE_CONVERT", "")

# Tag name -> the element it opens.
INLINE = {"b": "b", "i": "i", "u": "u", "s": "s", "tt": "tt", "sup": "sup", "sub": "sub"}


def p(body):
    return b"<p>" + body + b"\r\n</p>\r\n"


class InlineRows(unittest.TestCase):
    def cases(self):
        for tag, element in INLINE.items():
            o, c = f"[{tag}]".encode(), f"[/{tag}]".encode()
            eo, ec = f"<{element}>".encode(), f"</{element}>".encode()
            yield f"{tag} closed", o + b"a" + c, p(eo + b"a" + ec)
            yield f"{tag} stray", c + b"a", p(c + b"a")
            yield (f"{tag} cut by a paragraph", o + b"a\n\nb" + c,
                   b"<p>" + eo + b"a\r\n" + ec + b"</p>\r\n\r\n" + p(b"\r\nb" + c))
            for other, other_element in INLINE.items():
                if other == tag:
                    continue
                oc = f"[/{other}]".encode()
                # Another closer inside leaves this element open and stays text.
                yield (f"{tag} not closed by [/{other}]", o + b"a" + oc + b"b" + c,
                       p(eo + b"a" + oc + b"b" + ec))
                # Crossed: the outer closer closes the inner element first;
                # the inner closer, with nothing open, is text.
                oo = f"[{other}]".encode()
                eoo, eoc = f"<{other_element}>".encode(), f"</{other_element}>".encode()
                yield (f"{tag} crossed with {other}", o + oo + b"a" + c + b"b" + oc,
                       p(eo + eoo + b"a" + eoc + ec + b"b" + oc))

    @unittest.skipUnless(TOOL, "ZEM_SAFE_CONVERT names no tool")
    def test_every_inline_row(self):
        cases = list(self.cases())
        got = convert_many([article for _, article, _ in cases])
        for (name, article, expected), fragment in zip(cases, got, strict=True):
            with self.subTest(name, article=article):
                self.assertEqual(fragment, expected)


if __name__ == "__main__":
    unittest.main()
