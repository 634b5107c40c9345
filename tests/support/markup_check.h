// What a page of the safe mode may hold, checked token by token (the C++
// twin of tests/safe/markup_check.py, small enough for the fuzz targets to
// run on every input): only the elements and attributes the converter
// writes, addresses whose scheme a browser would read as http, https,
// mailto, ftp or none, style values of their patterns, every element
// closed in turn, no "<" or ">" that is not part of a tag, and every "&"
// the beginning of a reference (in attribute values one of the four the
// escaping writes, so that no reference of the article takes effect there).
#pragma once

#include <string>
#include <string_view>

namespace zem::testing {

// The first violation in the markup of a page or fragment, as a short
// text with its byte offset; empty when there is none.
std::string FirstMarkupViolation(std::string_view markup);

}  // namespace zem::testing
