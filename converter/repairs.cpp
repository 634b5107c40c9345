/*
 * Builds Repair records and hands them to the state's sink. Repairs at a tag of the current line
 * get their place from where the tag's view lies in that line; repairs of open elements use the
 * place noted when the element was opened. The sink pointer is used untested.
 */
#include "converter/repairs.h"

#include <algorithm>

namespace zem::converter {

// Needs the shifts sorted by CleanEnd. Only the nearest one is applied, so its Extra must already
// include those before it. It is signed because U+FFFD takes three bytes: if it replaced one byte
// at the line's start (CleanEnd 3, Extra -2), offset 5 is column 4.
std::uint64_t ShiftedColumnOf(const ConversionState& state, std::size_t offset) {
  const std::vector<ConversionState::CleanShift>& shifts = state.CleanShifts;
  // The last replacement that ends at or before the offset.
  const auto after = std::upper_bound(
      shifts.begin(), shifts.end(), offset,
      [](std::size_t at, const ConversionState::CleanShift& shift) { return at < shift.CleanEnd; });
  const std::ptrdiff_t extra = after == shifts.begin() ? 0 : std::prev(after)->Extra;
  return static_cast<std::uint64_t>(static_cast<std::ptrdiff_t>(offset) + extra) + 1;
}

void ReportTag(ConversionState& state, RepairKind kind, std::string_view tag) {
  // Holds only for a view into CurrentLine itself; a copy of the tag would give a meaningless
  // distance.
  const auto offset = static_cast<std::size_t>(tag.data() - state.CurrentLine.data());
  Repair repair;
  repair.Kind = kind;
  repair.Line = state.LineCount + 1;
  repair.Column = ColumnOf(state, offset);
  repair.Tag = tag;
  state.Repairs->Take(repair);
}

void ReportBounded(ConversionState& state, std::string_view tag, std::string_view bound) {
  const auto offset = static_cast<std::size_t>(tag.data() - state.CurrentLine.data());
  Repair repair;
  repair.Kind = RepairKind::SizeBounded;
  repair.Line = state.LineCount + 1;
  repair.Column = ColumnOf(state, offset);
  repair.Tag = tag;
  repair.By = bound;
  state.Repairs->Take(repair);
}

void ReportClosing(ConversionState& state, RepairKind kind, std::size_t index,
                   std::string_view by) {
  const Element element = state.Elements.At(index).Kind;
  if (element == Element::Paragraph || element == Element::Comment) return;
  const OpenElements::Place& place = state.Elements.PlaceOf(index);
  // A tag with an argument is named by its row's opening without it:
  // "[color=" as "[color]".
  std::string named;
  std::string_view tag = place.Tag;
  if (tag.ends_with('=')) {
    named.assign(tag.substr(0, tag.size() - 1)).push_back(']');
    tag = named;
  }
  Repair repair;
  repair.Kind = kind;
  repair.Line = place.Line;
  repair.Column = place.Column;
  repair.Tag = tag;
  repair.By = by;
  state.Repairs->Take(repair);
}

void ReportClosingInside(ConversionState& state, std::size_t index, RepairKind kind,
                         std::string_view by) {
  // Runs from the top of the stack down to just above the index, so the element at the index is
  // not reported. The elements must still be open here, as their places are read from the stack.
  for (std::size_t inner = state.Elements.Count() - 1; inner > index; --inner) {
    ReportClosing(state, kind, inner, by);
  }
}

}  // namespace zem::converter
