#include "services/platform/vt_keys.h"

namespace zem::platform {

namespace {

using services::Key;
using services::KeyKind;

constexpr int kEscape = 27;
constexpr int kDeleteByte = 127;
constexpr int kBackspaceByte = 8;
constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kTab = 9;

Key Make(KeyKind kind) {
  return Key{kind, {}};
}

// The final byte of a cursor-key sequence, the same after CSI and after SS3.
Key CursorKey(int final) {
  switch (final) {
    case 'C':
      return Make(KeyKind::Right);
    case 'D':
      return Make(KeyKind::Left);
    case 'H':
      return Make(KeyKind::Home);
    case 'F':
      return Make(KeyKind::End);
    default:
      return Make(KeyKind::Other);
  }
}

// CSI sequences: ESC [ parameters final. The final byte and the first
// parameter name the key.
Key ReadControlSequence(KeyByteSource& source) {
  int parameter = 0;
  for (;;) {
    const int byte = source.NextByte(kEscapeWaitMs);
    if (byte < 0) return Make(KeyKind::Other);
    if (byte >= '0' && byte <= '9') {
      parameter = parameter * 10 + (byte - '0');
      if (parameter > 1000) parameter = 1000;
      continue;
    }
    if (byte == ';' || (byte >= 0x20 && byte <= 0x3F)) continue;
    if (byte != '~') return CursorKey(byte);
    switch (parameter) {
      case 1:
      case 7:
        return Make(KeyKind::Home);
      case 4:
      case 8:
        return Make(KeyKind::End);
      case 3:
        return Make(KeyKind::Delete);
      default:
        return Make(KeyKind::Other);
    }
  }
}

// SS3 sequences: ESC O final, sent by terminals in application cursor mode.
Key ReadSingleShift(KeyByteSource& source) {
  return CursorKey(source.NextByte(kEscapeWaitMs));
}

int Utf8ContinuationCount(int lead) {
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return 0;
}

}  // namespace

services::Key ReadVtKey(KeyByteSource& source, bool utf8) {
  const int byte = source.NextByte(-1);
  if (byte == KeyByteSource::kClosed || byte == KeyByteSource::kNone) {
    return Make(KeyKind::InputClosed);
  }
  switch (byte) {
    case kCarriageReturn:
    case kLineFeed:
      return Make(KeyKind::Enter);
    case kDeleteByte:
    case kBackspaceByte:
      return Make(KeyKind::Backspace);
    case kTab:
      return Make(KeyKind::Tab);
    case kEscape: {
      const int next = source.NextByte(kEscapeWaitMs);
      if (next == '[') return ReadControlSequence(source);
      if (next == 'O') return ReadSingleShift(source);
      // A lone Esc; whatever came right after it is a key of its own.
      if (next >= 0) source.GiveBack(next);
      return Make(KeyKind::Escape);
    }
    default:
      break;
  }
  if (byte < 32) return Key{KeyKind::Other, std::string(1, static_cast<char>(byte))};
  Key key{KeyKind::Character, std::string(1, static_cast<char>(byte))};
  if (utf8) {
    for (int left = Utf8ContinuationCount(byte); left > 0; --left) {
      const int next = source.NextByte(kEscapeWaitMs);
      if (next < 0) break;
      if ((next & 0xC0) != 0x80) {
        source.GiveBack(next);
        break;
      }
      key.Bytes.push_back(static_cast<char>(next));
    }
  }
  return key;
}

}  // namespace zem::platform
