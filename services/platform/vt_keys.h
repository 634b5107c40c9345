// Keys as a terminal of the VT family sends them: printable bytes, control
// codes, and escape sequences for the cursor and editing keys.
#pragma once

#include "services/console_device.h"

namespace zem::platform {

class KeyByteSource {
 public:
  static constexpr int kNone = -1;    // nothing came within the wait
  static constexpr int kClosed = -2;  // the input has ended
  virtual ~KeyByteSource() = default;
  // The next byte, waiting at most `timeoutMs` (negative: as long as it takes).
  virtual int NextByte(int timeoutMs) = 0;
  // Gives back one byte, to be returned by the next NextByte.
  virtual void GiveBack(int byte) = 0;
};

// How long a lone Esc waits for the rest of an escape sequence. Terminals send
// a sequence in one piece, so a short wait tells the Esc key apart.
inline constexpr int kEscapeWaitMs = 50;

// Reads one key press. With `utf8`, the lead byte of a UTF-8 character
// brings its continuation bytes along, so a character is one key.
services::Key ReadVtKey(KeyByteSource& source, bool utf8);

}  // namespace zem::platform
