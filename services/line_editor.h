// The editing rules of a typed answer, apart from any console: each key
// changes the answer and the cursor; Enter ends it. The answer never holds a
// byte below 32, and the cursor always lies within it (0 to its length).
#pragma once

#include <cstddef>
#include <string>

#include "services/console_device.h"

namespace zem::services {

class LineEditor {
 public:
  // With `utf8Units`, the cursor and the deleting keys move over the bytes of
  // one UTF-8 character as one unit.
  explicit LineEditor(bool utf8Units = false) : utf8Units_(utf8Units) {}

  // Applies one key; true when the key ends the line (Enter, or the console's
  // input has closed).
  bool Apply(const Key& key);
  const std::string& Answer() const { return answer_; }
  std::size_t Cursor() const { return cursor_; }

 private:
  std::size_t PreviousUnit(std::size_t position) const;
  std::size_t NextUnit(std::size_t position) const;
  void Insert(std::string_view bytes);

  bool utf8Units_;
  std::string answer_;
  std::size_t cursor_ = 0;
};

// Runs the editor on the console until Enter: echo, cursor and all. Returns
// the answer without any line-end byte; Enter is not echoed.
std::string EditLine(ConsoleDevice& console);

}  // namespace zem::services
