#include "services/line_editor.h"

namespace zem::services {

namespace {

constexpr std::size_t kTabStop = 8;
constexpr unsigned char kFirstPrintable = 32;

bool IsContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

}  // namespace

std::size_t LineEditor::PreviousUnit(std::size_t position) const {
  if (position == 0) return 0;
  --position;
  if (utf8Units_) {
    while (position > 0 && IsContinuationByte(answer_[position])) --position;
  }
  return position;
}

std::size_t LineEditor::NextUnit(std::size_t position) const {
  if (position >= answer_.size()) return answer_.size();
  ++position;
  if (utf8Units_) {
    while (position < answer_.size() && IsContinuationByte(answer_[position])) ++position;
  }
  return position;
}

void LineEditor::Insert(std::string_view bytes) {
  std::string kept;
  kept.reserve(bytes.size());
  for (const char byte : bytes) {
    if (static_cast<unsigned char>(byte) >= kFirstPrintable) kept.push_back(byte);
  }
  answer_.insert(cursor_, kept);
  cursor_ += kept.size();
}

bool LineEditor::Apply(const Key& key) {
  switch (key.Kind) {
    case KeyKind::Character:
      Insert(key.Bytes);
      return false;
    case KeyKind::Tab:
      // Blanks up to the next multiple of 8, counted in bytes from the start
      // of the answer: 1 to 8 of them.
      Insert(std::string(kTabStop - cursor_ % kTabStop, ' '));
      return false;
    case KeyKind::Backspace: {
      const std::size_t from = PreviousUnit(cursor_);
      answer_.erase(from, cursor_ - from);
      cursor_ = from;
      return false;
    }
    case KeyKind::Delete:
      answer_.erase(cursor_, NextUnit(cursor_) - cursor_);
      return false;
    case KeyKind::Escape:
      answer_.clear();
      cursor_ = 0;
      return false;
    case KeyKind::Left:
      cursor_ = PreviousUnit(cursor_);
      return false;
    case KeyKind::Right:
      cursor_ = NextUnit(cursor_);
      return false;
    case KeyKind::Home:
      cursor_ = 0;
      return false;
    case KeyKind::End:
      cursor_ = answer_.size();
      return false;
    case KeyKind::Enter:
    case KeyKind::InputClosed:
      return true;
    case KeyKind::Other:
      return false;
  }
  return false;
}

std::string EditLine(ConsoleDevice& console) {
  LineEditor editor(console.UsesUtf8());
  console.BeginEcho();
  for (;;) {
    const Key key = console.ReadKey();
    // Every key either inserts bytes, removes bytes or moves the cursor, so
    // the answer changed exactly when its length did.
    const std::size_t sizeBefore = editor.Answer().size();
    const std::size_t cursorBefore = editor.Cursor();
    if (editor.Apply(key)) break;
    if (editor.Answer().size() != sizeBefore || editor.Cursor() != cursorBefore) {
      console.ShowEcho(editor.Answer(), editor.Cursor());
    }
  }
  // Leave the console's cursor after the answer, so that the line end that
  // follows starts a fresh line below all of it.
  if (editor.Cursor() != editor.Answer().size()) {
    console.ShowEcho(editor.Answer(), editor.Answer().size());
  }
  return editor.Answer();
}

}  // namespace zem::services
