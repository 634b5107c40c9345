// Keys as a Windows console reports them: input events that carry a
// virtual-key code and a UTF-16 character. Turning them into the editor's keys
// needs no Windows header, so this part is built and tested on every system.
#pragma once

#include <cstdint>
#include <optional>

#include "services/console_device.h"

namespace zem::platform {

// The fields of a console key event that decide the key.
struct ConsoleKeyEvent {
  bool KeyDown = true;
  std::uint16_t VirtualKey = 0;
  char16_t Character = 0;  // 0 when the key types nothing
};

// Virtual-key codes, with the values the Windows API gives them.
namespace virtual_key {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kShift = 0x10;
inline constexpr std::uint16_t kControl = 0x11;
inline constexpr std::uint16_t kMenu = 0x12;     // Alt
inline constexpr std::uint16_t kCapital = 0x14;  // Caps Lock
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kLeftWindows = 0x5B;
inline constexpr std::uint16_t kRightWindows = 0x5C;
inline constexpr std::uint16_t kF1 = 0x70;
inline constexpr std::uint16_t kNumLock = 0x90;
inline constexpr std::uint16_t kScrollLock = 0x91;
inline constexpr std::uint16_t kLeftShift = 0xA0;  // ... to 0xA5, right Alt
inline constexpr std::uint16_t kRightMenu = 0xA5;
}  // namespace virtual_key

// Turns a console's key events into key presses, one event at a time. It
// keeps the first half of a character outside the Basic Multilingual Plane,
// which the console delivers as two events.
class ConsoleKeyDecoder {
 public:
  // The key press the event makes, if any. None for: a key release; a
  // modifier or lock key alone (Shift, Ctrl, Alt, Caps Lock, Num Lock, Scroll
  // Lock, the Windows keys); the first half of a surrogate pair. A release of
  // Alt that carries a character is the end of an Alt+numpad entry and
  // types that character.
  std::optional<services::Key> Decode(const ConsoleKeyEvent& event);

 private:
  char16_t highSurrogate_ = 0;
};

}  // namespace zem::platform
