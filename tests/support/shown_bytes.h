// Bytes as text that shows every one of them and can be pasted back: the
// printable ASCII bytes as they are, a backslash doubled, and every other
// byte as \xHH (the notation of the case files and of libFuzzer's
// dictionaries, which differ only in the bytes named below).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zem::testing {

enum class Notation : std::uint8_t {
  // The case files' (tests/cases/README.md): CR and LF as \r and \n.
  CaseFile = 0,
  // A libFuzzer dictionary entry, written between double quotes: the
  // double quote escaped.
  FuzzDictionary = 1,
};

inline std::string ShownBytes(std::string_view bytes, Notation notation = Notation::CaseFile) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool caseFile = notation == Notation::CaseFile;
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '\\' || (byte == '"' && !caseFile)) {
      text += '\\';
      text += byte;
    } else if (byte == '\r' && caseFile) {
      text += "\\r";
    } else if (byte == '\n' && caseFile) {
      text += "\\n";
    } else if (value >= 0x20 && value <= 0x7E) {
      text += byte;
    } else {
      text += "\\x";
      text += kHex[value >> 4];
      text += kHex[value & 15];
    }
  }
  return text;
}

}  // namespace zem::testing
