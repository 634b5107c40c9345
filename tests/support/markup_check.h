// What a page of the safe mode may hold, checked token by token (the C++
// twin of tests/safe/markup_check.py, small enough for the fuzz targets to
// run on every input): only the elements and attributes the converter
// writes, addresses whose scheme a browser would read as http, https,
// mailto, ftp or none, style values of their patterns, every element
// closed in turn, no "<" or ">" that is not part of a tag, and every "&"
// the beginning of a reference (in attribute values one of the four the
// escaping writes, so that no reference of the article takes effect there);
// no control byte but tab and line ends, and only well-formed UTF-8.
//
// It also holds the markup to rules of structure under which an HTML parser
// builds every element as written, in any host element that takes flow
// content: a list holds only items, a table only its body, the body only
// rows, a row only cells (and blanks: text there would be moved out of the
// table); items, bodies, rows and cells stand only there; no block stands
// inside a paragraph or an inline element (the parser would close the
// paragraph, or re-create the inline element inside the block); no link
// inside a link; at most three formatting elements of a name open at once
// (past three alike the parser forgets the earliest). With every element
// closed in turn, nothing is left for the parser to close, move or re-create
// on its own.
#pragma once

#include <string>
#include <string_view>

namespace zem::testing {

// Which elements may stand: the classic dialect's, or those of the other
// dialects (the forum dialect's HTML5 elements, and the few more that the
// fuzz targets' own tag definitions write).
enum class MarkupVocabulary { Classic = 0, Dialect = 1 };

// The first violation in the markup of a page or fragment, as a short
// text with its byte offset; empty when there is none.
std::string FirstMarkupViolation(std::string_view markup,
                                 MarkupVocabulary vocabulary = MarkupVocabulary::Classic);

}  // namespace zem::testing
