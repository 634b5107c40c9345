#include "services/platform/console_key_events.h"

#include <string>

namespace zem::platform {

namespace {

using services::Key;
using services::KeyKind;

constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kPastLowSurrogates = 0xE000;
constexpr char32_t kFirstSupplementary = 0x10000;

bool IsModifierOrLock(std::uint16_t virtualKey) {
  namespace vk = virtual_key;
  switch (virtualKey) {
    case vk::kShift:
    case vk::kControl:
    case vk::kMenu:
    case vk::kCapital:
    case vk::kNumLock:
    case vk::kScrollLock:
    case vk::kLeftWindows:
    case vk::kRightWindows:
      return true;
    default:
      return virtualKey >= vk::kLeftShift && virtualKey <= vk::kRightMenu;
  }
}

// Keys recognised by their virtual-key code whatever character (or none)
// the keyboard layout gives them.
std::optional<KeyKind> KindOfVirtualKey(std::uint16_t virtualKey) {
  namespace vk = virtual_key;
  switch (virtualKey) {
    case vk::kReturn:
      return KeyKind::Enter;
    case vk::kBack:
      return KeyKind::Backspace;
    case vk::kTab:
      return KeyKind::Tab;
    case vk::kEscape:
      return KeyKind::Escape;
    case vk::kDelete:
      return KeyKind::Delete;
    case vk::kLeft:
      return KeyKind::Left;
    case vk::kRight:
      return KeyKind::Right;
    case vk::kHome:
      return KeyKind::Home;
    case vk::kEnd:
      return KeyKind::End;
    default:
      return std::nullopt;
  }
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  const auto put = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < kFirstSupplementary) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

// A character that no key recognised by its virtual-key code typed: control
// codes keep their editing meaning (Ctrl+M and Ctrl+J end the line, Ctrl+H is
// Backspace, Ctrl+I a Tab); other control codes are no editing key.
Key KeyOfCharacter(char32_t codePoint) {
  switch (codePoint) {
    case U'\r':
    case U'\n':
      return Key{KeyKind::Enter, {}};
    case U'\b':
      return Key{KeyKind::Backspace, {}};
    case U'\t':
      return Key{KeyKind::Tab, {}};
    case 0x1B:
      return Key{KeyKind::Escape, {}};
    default:
      break;
  }
  if (codePoint < 0x20 || codePoint == 0x7F) return Key{KeyKind::Other, {}};
  Key key{KeyKind::Character, {}};
  AppendUtf8(key.Bytes, codePoint);
  return key;
}

}  // namespace

std::optional<services::Key> ConsoleKeyDecoder::Decode(const ConsoleKeyEvent& event) {
  const char32_t unit = event.Character;
  if (!event.KeyDown) {
    // Alt held while digits are typed on the numeric keypad delivers the
    // character with the release of Alt.
    if (event.VirtualKey != virtual_key::kMenu || unit == 0) return std::nullopt;
  } else if (IsModifierOrLock(event.VirtualKey)) {
    return std::nullopt;
  } else if (const std::optional<KeyKind> kind = KindOfVirtualKey(event.VirtualKey)) {
    highSurrogate_ = 0;
    return Key{*kind, {}};
  }
  if (unit >= kFirstHighSurrogate && unit < kFirstLowSurrogate) {
    highSurrogate_ = event.Character;
    return std::nullopt;
  }
  char32_t codePoint = unit;
  if (unit >= kFirstLowSurrogate && unit < kPastLowSurrogates) {
    if (highSurrogate_ == 0) return Key{KeyKind::Other, {}};  // half a character
    codePoint = kFirstSupplementary +
                ((static_cast<char32_t>(highSurrogate_) - kFirstHighSurrogate) << 10) +
                (unit - kFirstLowSurrogate);
  }
  highSurrogate_ = 0;
  if (codePoint == 0) return Key{KeyKind::Other, {}};  // arrows up and down, F-keys, Insert
  return KeyOfCharacter(codePoint);
}

}  // namespace zem::platform
