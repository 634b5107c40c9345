// The engine's side of the repair reports (repair_report.h): where in the
// article a repair stands. Each function is called only when the state has a
// RepairSink, so that a conversion without a listener pays one test of
// that pointer at each repair point; they are kept out of line, so that the
// paths that call them stay as small as they were.
#pragma once

#include <cstddef>
#include <string_view>

#include "converter/conversion_state.h"
#include "converter/repair_report.h"

namespace zem::converter {

// The 1-based column, in the article's bytes, of the 0-based offset of the
// line being converted.
std::uint64_t ShiftedColumnOf(const ConversionState& state, std::size_t offset);
inline std::uint64_t ColumnOf(const ConversionState& state, std::size_t offset) {
  // Most lines hold no replaced byte.
  if (state.CleanShifts.empty()) return static_cast<std::uint64_t>(offset) + 1;
  return ShiftedColumnOf(state, offset);
}

// A repair of `tag`, a view of the line being converted, where it stands.
[[gnu::noinline]] void ReportTag(ConversionState& state, RepairKind kind, std::string_view tag);

// For the dialects: a tag that the dialect does not know or does not allow,
// left as text (`tag`, a view of the line being converted). Tests the
// listener itself, so that a dialect calls it wherever it leaves a tag.
inline void ReportUnknownTag(ConversionState& state, std::string_view tag) {
  if (state.Repairs != nullptr) [[unlikely]]
    ReportTag(state, RepairKind::UnknownTag, tag);
}

// A size above its bound (`tag`, a view of the line), written as `bound`.
[[gnu::noinline]] void ReportBounded(ConversionState& state, std::string_view tag,
                                     std::string_view bound);

// Notes where the element just opened by a tag stands: `tag` is the view of
// the line where it begins, `name` the tag as its row names it. (Inline: it
// runs at every opening while repairs are reported.)
[[gnu::always_inline]] inline void NoteOpening(ConversionState& state, std::string_view tag,
                                               std::string_view name) {
  const auto offset = static_cast<std::size_t>(tag.data() - state.CurrentLine.data());
  state.Elements.NotePlaceOfTop({name, state.LineCount + 1, ColumnOf(state, offset)});
}

// A repair of the open element at `index` (an element the converter closes
// for the article), reported where its tag stands; elements of the line
// frame are not reported. `by` is the closing tag that closed it, if any.
[[gnu::noinline]] void ReportClosing(ConversionState& state, RepairKind kind, std::size_t index,
                                     std::string_view by = {});
// The same for each element open inside the one at `index`, innermost first.
[[gnu::noinline]] void ReportClosingInside(ConversionState& state, std::size_t index,
                                           RepairKind kind, std::string_view by);

}  // namespace zem::converter
