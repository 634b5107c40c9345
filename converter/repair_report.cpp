#include "converter/repair_report.h"

#include <algorithm>
#include <cstring>

namespace zem::converter {

namespace {

// What each kind's message says around the tag it shows, and whether the
// closing tag (By) follows.
struct MessageText {
  std::string_view Before;
  std::string_view After;
  bool ShowsBy = false;
};
// clang-format off
constexpr MessageText kMessageTexts[kRepairKinds] = {
    /* ClosedAtParagraphEnd */ {{}, " is not closed: closed at the end of its paragraph"},
    /* ClosedAtArticleEnd   */ {{}, " is not closed: closed at the end of the article"},
    /* StrayCloser          */ {{}, " closes nothing: left as text"},
    /* ClosedOthersFirst    */ {{}, " is not closed: closed by ", true},
    /* AddressRefused       */ {{}, ": address not allowed, left as text"},
    /* StyleRefused         */ {{}, ": style value not valid, opened without it"},
    /* UnknownTag           */ {{}, ": unknown tag, left as text"},
    /* NestingBound         */ {{}, ": nested too deep, left as text"},
    /* NotUtf8              */ {"bytes ", " are not UTF-8: replaced by U+FFFD"},
    /* ControlByte          */ {"control byte ", " replaced by U+FFFD"},
    /* Misplaced            */ {{}, ": cannot stand here, left as text"},
    /* ClosedForContent     */ {{}, " is not closed: closed before text that cannot stand in it"},
    /* SizeBounded          */ {{}, ": size above its bound, written as ", true},
};
// clang-format on
// The buffer holds the longest message: two tags of kMostShownTag bytes,
// each shown as \xHH at worst and cut with "...", and the longest texts.
static_assert([] {
  std::size_t longest = 0;
  for (const MessageText& text : kMessageTexts) {
    longest = std::max(longest, text.Before.size() + text.After.size());
  }
  return 2 * (4 * kMostShownTag + 3) + longest <= RepairText::kCapacity;
}());

class Writer {
 public:
  explicit Writer(RepairText& text) : text_(text) { text_.Size = 0; }
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may have no bytes at all
    std::memcpy(text_.Bytes + text_.Size, bytes.data(), bytes.size());
    text_.Size += bytes.size();
  }
  // The bytes as one line of plain text: printable ASCII as it is, any
  // other byte as \xHH (and a backslash doubled, so that the form reads
  // back), cut after kMostShownTag bytes.
  void AppendShown(std::string_view bytes) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const bool cut = bytes.size() > kMostShownTag;
    if (cut) bytes = bytes.substr(0, kMostShownTag);
    std::size_t run = 0;  // the first byte not yet appended
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      const auto value = static_cast<unsigned char>(bytes[at]);
      if (value >= 0x20 && value < 0x7f && value != '\\') continue;
      Append(bytes.substr(run, at - run));
      run = at + 1;
      if (value == '\\') {
        Append("\\\\");
      } else {
        const char escaped[] = {'\\', 'x', kHex[value >> 4], kHex[value & 0xf]};
        Append({escaped, sizeof escaped});
      }
    }
    Append(bytes.substr(run));
    if (cut) Append("...");
  }

 private:
  RepairText& text_;
};

}  // namespace

std::string_view WriteRepairMessage(RepairText& text, const Repair& repair) {
  const MessageText& message = kMessageTexts[static_cast<std::size_t>(repair.Kind)];
  Writer writer(text);
  writer.Append(message.Before);
  writer.AppendShown(repair.Tag);
  writer.Append(message.After);
  if (message.ShowsBy) writer.AppendShown(repair.By);
  return text.View();
}

std::string RepairMessage(const Repair& repair) {
  RepairText text;
  return std::string(WriteRepairMessage(text, repair));
}

}  // namespace zem::converter
