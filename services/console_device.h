// The console as the dialogue sees it: bytes out, key presses or a stream of
// bytes in, and the echo of the answer being typed. The platform layer
// provides the real one; tests drive the dialogue through a fake.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/text_file_channels.h"

namespace zem::services {

enum class KeyKind {
  Character,  // Bytes holds what the key types: one byte, or one UTF-8 character
  Enter,      // Enter or Ctrl+Enter
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  Escape,
  Tab,
  Other,        // a key the editor does not use (arrows up and down, F-keys, control codes)
  InputClosed,  // the console's input has ended: no key can come any more
};

struct Key {
  KeyKind Kind = KeyKind::Other;
  std::string Bytes;
};

class ConsoleDevice : public ConsoleOutput {
 public:
  // True when the standard input is an interactive console (keys, not a stream).
  virtual bool InputIsInteractive() = 0;
  // The stream form of the standard input: up to `capacity` bytes, 0 at its
  // end, -1 on an error.
  virtual std::ptrdiff_t ReadInput(char* buffer, std::size_t capacity) = 0;
  // From now on key presses are held for ReadKey, unechoed, even while
  // nothing reads them (a key pressed during the conversion ends the final
  // wait without showing up on the screen). Called once at the start of an
  // interactive run.
  virtual void HoldKeys() {}
  // True when the console is a terminal that another process group has in
  // its foreground (a run started in the background): the run must not
  // touch the terminal, and does not wait for a key.
  virtual bool InBackground() { return false; }
  // Waits, polling the console, for the next key press and takes it.
  // Modifier keys pressed alone are no key press.
  virtual Key ReadKey() = 0;
  // True when the editing keys should move over whole UTF-8 characters.
  virtual bool UsesUtf8() = 0;
  // The echo of a typed answer: BeginEcho marks where the answer starts on the
  // screen; ShowEcho draws the whole answer with the cursor at byte `cursor`.
  virtual void BeginEcho() = 0;
  virtual void ShowEcho(std::string_view answer, std::size_t cursor) = 0;
};

}  // namespace zem::services
