// Tags files of any bytes, and the tags of any arguments: what loads must
// write markup that carries no script and stays balanced whatever the
// values. The input is the definitions, a NUL, then the values (NUL
// between them): the first is read as each tag's argument, and then every
// value is tried as every token's.
//
// The checks are this target's own reading of the markup, not the loader's:
// every "<" of the written markup is one the replacement wrote (no value
// adds a tag), no element or attribute that runs script or loads a document
// is there, every attribute value is quoted, no address attribute begins
// with a script scheme, and the closing part closes what the opening part
// opens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/custom_tags.h"
#include "fuzz/fuzz_check.h"

namespace {

using zem::converter::CustomTag;
using zem::converter::RenderedTag;

constexpr const char* kTarget = "custom_tags_fuzzer";

void Check(bool holds, const char* what) {
  if (!holds) zem::fuzz::Fail(kTarget, what);
}

char Lower(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool IsNameByte(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == ':' || byte == '_';
}

// The characters of an attribute value as the browser reads them, for the
// references the loader writes.
std::string Decoded(std::string_view value) {
  std::string out;
  for (std::size_t at = 0; at < value.size(); ++at) {
    bool replaced = false;
    for (const auto& [reference, character] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                               {"&quot;", '"'},
                                               {"&lt;", '<'},
                                               {"&gt;", '>'},
                                               {"&#39;", '\''}}) {
      if (value.substr(at).starts_with(reference)) {
        out += character;
        at += reference.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += value[at];
  }
  return out;
}

struct Tag {
  std::string Name;
  bool End = false;
};

// The start and end tags of markup, checked one by one.
std::vector<Tag> TagsOf(std::string_view markup) {
  constexpr std::string_view kRefusedElements[] = {
      "script", "iframe", "frame", "frameset", "object", "embed", "applet",  "style",
      "link",   "meta",   "base",  "svg",      "math",   "form",  "template"};
  constexpr std::string_view kAddressAttributes[] = {"href", "src",  "action", "formaction",
                                                     "data", "cite", "poster", "background"};
  std::vector<Tag> tags;
  for (std::size_t at = markup.find('<'); at != std::string_view::npos;
       at = markup.find('<', at + 1)) {
    Tag tag;
    std::size_t next = at + 1;
    tag.End = next < markup.size() && markup[next] == '/';
    if (tag.End) ++next;
    while (next < markup.size() && IsNameByte(markup[next])) tag.Name += Lower(markup[next++]);
    Check(!tag.Name.empty(), "a '<' that begins no tag");
    for (const std::string_view refused : kRefusedElements) {
      Check(tag.Name != refused, "an element that runs script or loads a document");
    }
    // The attributes, up to the tag's ">".
    for (;;) {
      while (next < markup.size() && (markup[next] == ' ' || markup[next] == '\t')) ++next;
      Check(next < markup.size(), "a tag without '>'");
      if (markup[next] == '>') break;
      if (markup[next] == '/' && next + 1 < markup.size() && markup[next + 1] == '>') {
        ++next;
        break;
      }
      std::string name;
      while (next < markup.size() && markup[next] != '=' && markup[next] != '>' &&
             markup[next] != ' ' && markup[next] != '\t' && markup[next] != '/') {
        name += Lower(markup[next++]);
      }
      Check(!name.empty(), "an attribute without a name");
      Check(!name.starts_with("on"), "an event handler attribute");
      Check(name != "srcdoc", "a document in an attribute");
      const auto skipBlanks = [&] {
        while (next < markup.size() && (markup[next] == ' ' || markup[next] == '\t')) ++next;
      };
      skipBlanks();
      if (next >= markup.size() || markup[next] != '=') continue;
      ++next;
      skipBlanks();
      Check(next < markup.size() && (markup[next] == '"' || markup[next] == '\''),
            "an attribute value without quotes");
      const char quote = markup[next++];
      const std::size_t end = markup.find(quote, next);
      Check(end != std::string_view::npos, "an attribute value that is not closed");
      const std::string value = Decoded(markup.substr(next, end - next));
      next = end + 1;
      bool address = false;
      for (const std::string_view each : kAddressAttributes) address = address || name == each;
      if (!address) continue;
      std::string compact;
      for (const char byte : value) {
        if (static_cast<unsigned char>(byte) > 0x20) compact += Lower(byte);
      }
      Check(!compact.starts_with("javascript:") && !compact.starts_with("vbscript:") &&
                !compact.starts_with("data:"),
            "a script address");
    }
    at = next;
    tags.push_back(std::move(tag));
  }
  return tags;
}

bool IsVoid(std::string_view name) {
  return name == "br" || name == "hr" || name == "img" || name == "wbr";
}

// The tags of the replacement as written, its tokens standing for text.
std::vector<Tag> ReplacementTags(const CustomTag& tag) {
  std::vector<Tag> tags;
  const std::string_view text = tag.Replacement;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    Tag each;
    std::size_t next = at + 1;
    each.End = next < text.size() && text[next] == '/';
    if (each.End) ++next;
    while (next < text.size() && IsNameByte(text[next])) each.Name += Lower(text[next++]);
    tags.push_back(std::move(each));
  }
  return tags;
}

void CheckRendering(const CustomTag& tag, const RenderedTag& rendered) {
  const std::vector<Tag> opening = TagsOf(rendered.Opening);
  const std::vector<Tag> closing = TagsOf(rendered.Closing);
  std::vector<Tag> all = opening;
  all.insert(all.end(), closing.begin(), closing.end());
  const std::vector<Tag> written = ReplacementTags(tag);
  Check(all.size() == written.size(), "a value added or removed a tag");
  for (std::size_t index = 0; index < all.size(); ++index) {
    Check(all[index].Name == written[index].Name && all[index].End == written[index].End,
          "a value changed a tag");
  }
  // Balance: the opening part leaves open what the closing part closes.
  std::vector<std::string> open;
  const auto apply = [&open](const std::vector<Tag>& tags) {
    for (const Tag& each : tags) {
      if (IsVoid(each.Name)) continue;
      if (!each.End) {
        open.push_back(each.Name);
        continue;
      }
      Check(!open.empty() && open.back() == each.Name, "an end tag of no open element");
      open.pop_back();
    }
  };
  apply(opening);
  Check(open.size() == tag.OpenAroundBody.size(), "the opening part leaves other elements open");
  apply(closing);
  Check(open.empty(), "the closing part leaves elements open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view definitions = input.substr(0, split);
  std::vector<std::string_view> values;
  if (split != std::string_view::npos) {
    std::string_view rest = input.substr(split + 1);
    for (;;) {
      const std::size_t end = rest.find('\0');
      values.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  std::vector<CustomTag> tags;
  zem::converter::DialectError error;
  if (!zem::converter::LoadCustomTags(definitions, tags, error)) {
    Check(tags.empty() && error.Line != 0 && !error.Reason.empty(), "a refusal without its line");
    return 0;
  }
  for (const CustomTag& tag : tags) {
    RenderedTag rendered;
    std::vector<std::string_view> read;
    if (!values.empty() && zem::converter::ReadCustomArgument(tag, values.front(), read)) {
      if (tag.Body == zem::converter::BodyKind::Collected && values.size() > 1) {
        read[tag.BodyToken] = values[1];
      }
      if (zem::converter::RenderCustomTag(tag, read, rendered)) CheckRendering(tag, rendered);
    }
    // Every value as every token's.
    for (const std::string_view value : values) {
      const std::vector<std::string_view> same(tag.Tokens.size(), value);
      if (zem::converter::RenderCustomTag(tag, same, rendered)) CheckRendering(tag, rendered);
    }
  }
  return 0;
}
