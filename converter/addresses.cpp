#include "converter/addresses.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "converter/ascii.h"
#include "converter/emoticon_table.h"
#include "converter/safe_markup.h"

namespace zem::converter {

namespace {

// Appends an operator's setting inside a double-quoted attribute: in the
// safe mode clean text with every byte that could end the value or begin a
// reference written as a reference; otherwise as it is, as the settings are.
// Runs of bytes that need nothing are appended whole.
void AppendAttributeText(std::string& text, std::string_view setting, bool safe) {
  if (!safe) {
    text += setting;
    return;
  }
  std::string buffer;
  const std::string_view clean = CleanText(setting, buffer);
  std::size_t from = 0;
  for (std::size_t at = 0; at < clean.size(); ++at) {
    const std::string_view reference = ReferenceFor(clean[at]);
    if (reference.empty()) continue;
    text.append(clean, from, at - from).append(reference);
    from = at + 1;
  }
  text.append(clean, from);
}

// Whether a setting is the same in an attribute as it is: printable ASCII
// that needs no reference (the safe mode's cleaning keeps such text).
constexpr bool PlainInAttribute(std::string_view setting) {
  for (const char byte : setting) {
    if (byte < 0x20 || byte > 0x7e || !ReferenceFor(byte).empty()) return false;
  }
  return true;
}

// The safe mode's rel unless one is set: a conversion writes it as it is.
constexpr std::string_view kSafeDefaultRel = "nofollow ugc";
static_assert(PlainInAttribute(kSafeDefaultRel));

std::string AttributeText(std::string_view setting, bool safe) {
  std::string text;
  AppendAttributeText(text, setting, safe);
  return text;
}

bool HoldsWord(std::string_view words, std::string_view word) {
  std::size_t at = 0;
  while (at < words.size()) {
    while (at < words.size() && words[at] == ' ') ++at;
    std::size_t end = at;
    while (end < words.size() && words[end] != ' ') ++end;
    if (end > at && EqualsIgnoringCase(words.substr(at, end - at), word)) return true;
    at = end;
  }
  return false;
}

// Whether the hook's replacement may stand where the article's address
// stood: allowed as the safe mode allows the article's, and nothing a
// browser would read otherwise than the bytes show (a control byte, bytes
// that are not UTF-8).
bool ReplacementIsAllowed(std::string_view replacement, AddressKind kind) {
  std::string buffer;
  if (CleanText(replacement, buffer).data() != replacement.data()) return false;
  for (const char byte : replacement) {
    if (static_cast<unsigned char>(byte) < 0x20) return false;
  }
  return AddressIsAllowed(replacement, kind == AddressKind::Mail);
}

// The alt form of a row: the rel's group moved into an alt, escaped as
// AttributeText escapes it (the groups are printable ASCII, which the
// cleaning keeps as they are).
constexpr std::string_view kPicture = "<img src=\"";
constexpr std::string_view kRelStart = " rel=\"";
constexpr std::string_view kAltStart = " alt=\"";
constexpr std::string_view kAltEnd = "\" />";

struct AltTextRow {
  char Bytes[80] = {};
  std::size_t Size = 0;

  constexpr void Append(std::string_view text) {
    for (const char byte : text) {
      if (Size == sizeof Bytes) throw "an emoticon's alt form is longer than its row holds";
      Bytes[Size++] = byte;
    }
  }
};

constexpr auto BuildAltTextRows() {
  std::array<AltTextRow, std::size(EmoticonTable)> rows{};
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const EmoticonRule& rule = EmoticonTable[index];
    AltTextRow& row = rows[index];
    row.Append(rule.Markup.substr(0, rule.Markup.find(kRelStart)));
    row.Append(kAltStart);
    for (const char byte : rule.Match) {
      if (byte < 0x20 || byte > 0x7e) throw "an emoticon's group is not printable ASCII";
      const std::string_view reference = ReferenceFor(byte);
      row.Append(reference.empty() ? std::string_view(&byte, 1) : reference);
    }
    row.Append(kAltEnd);
  }
  return rows;
}

constexpr auto kAltTextRows = BuildAltTextRows();

}  // namespace

std::string_view AltTextEmoticonMarkup(std::size_t row) {
  return std::string_view(kAltTextRows[row].Bytes, kAltTextRows[row].Size);
}

AddressMarkup MarkupOf(const AddressSettings& settings, bool safe, bool altText) {
  AddressMarkup markup;
  if (!settings.Assets.empty()) {
    markup.AssetPrefix = AttributeText(settings.Assets, safe);
    if (settings.Assets.back() != '/') markup.AssetPrefix += '/';
  }
  if (markup.AssetPrefix.empty()) {
    markup.EmoticonAltText = altText;
  } else {
    // Each row's markup is "<img src=\"emoticons/NAME.gif\" rel=\"GROUP\" />"
    // (the table's invariant): the picture's name gets the prefix, and in
    // the alt form it is written after the prefix.
    markup.EmoticonMarkup.reserve(std::size(EmoticonTable));
    for (std::size_t row = 0; row < std::size(EmoticonTable); ++row) {
      const std::string_view form =
          altText ? AltTextEmoticonMarkup(row) : EmoticonTable[row].Markup;
      std::string written(kPicture);
      written += markup.AssetPrefix;
      written += form.substr(kPicture.size());
      markup.EmoticonMarkup.push_back(std::move(written));
    }
  }
  // The attributes are made once per conversion, in one string: a rel that
  // needs no noopener is read in place, and the default one, known to need
  // no reference, is written as it is.
  const std::string_view defaultRel = safe ? kSafeDefaultRel : "";
  std::string_view rel = settings.LinkRel ? std::string_view(*settings.LinkRel) : defaultRel;
  // A page opened from a link with target "_blank" can reach back to the
  // page it came from unless the link says noopener.
  std::string withNoopener;
  if (EqualsIgnoringCase(settings.LinkTarget, "_blank") && !HoldsWord(rel, "noopener")) {
    withNoopener = rel;
    if (!withNoopener.empty()) withNoopener += ' ';
    withNoopener += "noopener";
    rel = withNoopener;
  }
  std::string& attributes = markup.OtherSiteAttributes;
  attributes.reserve(rel.size() + settings.LinkTarget.size() + 20);
  if (!rel.empty()) {
    attributes += " rel=\"";
    if (rel.data() == kSafeDefaultRel.data()) {
      attributes += rel;
    } else {
      AppendAttributeText(attributes, rel, safe);
    }
    attributes += '"';
  }
  if (!settings.LinkTarget.empty()) {
    attributes += " target=\"";
    AppendAttributeText(attributes, settings.LinkTarget, safe);
    attributes += '"';
  }
  markup.Rewrite = settings.Rewrite;
  markup.RewriteContext = settings.RewriteContext;
  return markup;
}

namespace {

// What a byte is to the scheme of an address, as LeavesTheSite reads it.
enum class SchemeByte : std::uint8_t { Ends, Part, PassedOver, Colon };

constexpr std::array<SchemeByte, 256> BuildSchemeBytes() {
  std::array<SchemeByte, 256> kinds{};
  for (int byte = 0; byte < 256; ++byte) {
    const char value = static_cast<char>(byte);
    if (IsLetter(value) || IsDigit(value) || value == '+' || value == '-' || value == '.') {
      kinds[static_cast<std::size_t>(byte)] = SchemeByte::Part;
    } else if (value == '\t' || value == '\n' || value == '\r') {
      kinds[static_cast<std::size_t>(byte)] = SchemeByte::PassedOver;
    } else if (value == ':') {
      kinds[static_cast<std::size_t>(byte)] = SchemeByte::Colon;
    }
  }
  return kinds;
}

constexpr std::array<SchemeByte, 256> kSchemeBytes = BuildSchemeBytes();

}  // namespace

bool LeavesTheSite(std::string_view address) {
  std::size_t at = 0;
  while (at < address.size() && static_cast<unsigned char>(address[at]) <= 0x20) ++at;
  const auto isSlash = [](char byte) { return byte == '/' || byte == '\\'; };
  if (at == address.size()) return false;
  if (isSlash(address[at])) {
    for (++at; at < address.size(); ++at) {
      if (kSchemeBytes[static_cast<unsigned char>(address[at])] != SchemeByte::PassedOver)
        return isSlash(address[at]);
    }
    return false;
  }
  if (!IsLetter(address[at])) return false;
  // The scheme: a letter, then letters, digits, "+", "-" and "." up to ":",
  // with tabs and line breaks passed over. Only whether it is "mailto"
  // matters: its bytes are compared with that word's as they come.
  constexpr std::string_view kMail = "mailto";
  std::size_t length = 0;
  bool mail = true;
  for (; at < address.size(); ++at) {
    const char byte = address[at];
    switch (kSchemeBytes[static_cast<unsigned char>(byte)]) {
      case SchemeByte::Part:
        mail = mail && length < kMail.size() && LowerAscii(byte) == kMail[length];
        ++length;
        break;
      case SchemeByte::PassedOver:
        break;
      case SchemeByte::Colon:
        return !mail || length != kMail.size();
      case SchemeByte::Ends:
        return false;
    }
  }
  return false;
}

std::optional<std::string_view> RewrittenAddress(AddressMarkup& markup, AddressKind kind,
                                                 std::string_view address) {
  if (markup.Rewrite == nullptr) return address;
  const char* replacement = nullptr;
  std::size_t replacementLength = 0;
  int action = static_cast<int>(RewriteAction::Drop);
  try {
    action = markup.Rewrite(markup.RewriteContext, static_cast<int>(kind), address.data(),
                            address.size(), &replacement, &replacementLength);
  } catch (...) {
    // A hook written in C++ that throws: nothing unwinds through the
    // engine, and the address is dropped.
  }
  switch (static_cast<RewriteAction>(action)) {
    case RewriteAction::Keep:
      return address;
    case RewriteAction::Replace:
      if (replacement == nullptr && replacementLength != 0) return std::nullopt;
      markup.Replacement.assign(replacement == nullptr ? "" : replacement, replacementLength);
      if (!ReplacementIsAllowed(markup.Replacement, kind)) return std::nullopt;
      return std::string_view(markup.Replacement);
    case RewriteAction::Drop:
      break;
  }
  return std::nullopt;
}

}  // namespace zem::converter
