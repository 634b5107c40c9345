// The markup a conversion writes, as a policy of the engine: the scan, the
// tag rows, the collecting handlers, the line frame and the page frame find
// and consume the article's rules, and ask the policy what to write and
// what each rule does to the markup's structure. Two policies exist: the
// written markup (converter/written_markup.h: the rules' texts as they are)
// and the safe markup (converter/safe_markup.h: text escaped, arguments
// checked, elements balanced where the HTML parser builds them as written).
// A conversion chooses one, once, at its host (ConversionHost); each engine
// function taking a policy is instantiated once for each, so no step asks
// which mode it is in.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zem::converter {

struct ConversionState;
struct CollectingRule;
struct TagTable;

// Which policy a conversion writes with. (A dialect other than the classic
// one writes the written markup as the balanced markup, BalancedMarkup: see
// ConversionHost::ChooseDialect.)
enum class MarkupKind : std::uint8_t { Written = 0, Safe = 1 };

// Every policy, for the instantiations of the engine's functions that take
// one: ZEM_EACH_MARKUP(F) is F(policy) for each.
struct WrittenMarkup;
struct SafeMarkup;
struct BalancedMarkup;
#define ZEM_EACH_MARKUP(F) F(WrittenMarkup) F(SafeMarkup) F(BalancedMarkup)

// A few bytes that a changed argument is written into (a size brought
// within its bounds).
struct SizeText {
  char Bytes[8]{};
  std::size_t Size = 0;
};

// A collecting tag's argument as the policy writes it into an attribute:
// the argument itself, or a changed form of it held in Changed.
struct ArgumentValue {
  std::string_view Text;
  SizeText Changed;
  // Whether a link to the address leaves the site (LeavesTheSite), when
  // the policy's check of it has told already.
  std::optional<bool> Leaves;
};

// What a policy provides: static members only (the state of a conversion is
// ConversionState), each called at one place of the engine.
template <typename Markup>
concept MarkupPolicy = requires(ConversionState& state, std::string_view text, std::size_t index,
                                const TagTable& table, const CollectingRule& rule,
                                ArgumentValue& value) {
  // The scan stops at the bytes that text must not carry as they are (see
  // kTextEscapeBytes), so that CopyDefault sees each.
  { Markup::kEscapesText } -> std::convertible_to<bool>;

  // ---- The page frame ----
  // The page's head after "<head>": what the policy adds to it.
  { Markup::WriteHeadExtras(state) } -> std::same_as<void>;
  // A setting (title, author, copyright) as the page shows it.
  { Markup::WriteSetting(state, text) } -> std::same_as<void>;
  // The end of a fragment, which the page writes before its foot too; then
  // what the page's foot adds to end the article.
  { Markup::EndFragment(state) } -> std::same_as<void>;
  { Markup::EndArticle(state) } -> std::same_as<void>;

  // ---- The line frame ----
  // Before a line is converted (the line is state.CurrentLine).
  { Markup::PrepareLine(state) } -> std::same_as<void>;
  // The first line's paragraph, and an empty line's paragraph break
  // (outside a code block).
  { Markup::OpenFirstParagraph(state) } -> std::same_as<void>;
  { Markup::ParagraphBreak(state) } -> std::same_as<void>;
  // A comment line's span inside a code block, and its end with the line.
  { Markup::OpenComment(state) } -> std::same_as<void>;
  { Markup::CloseComment(state) } -> std::same_as<void>;

  // ---- The scan ----
  // Text is about to be written from line[from, to) (`to` is the line's
  // length at its end, otherwise the next stop): where it may stand. Gives
  // the first byte not yet written.
  { Markup::PlaceText(state, text, index, index) } -> std::same_as<std::size_t>;
  // The byte at state.ScanPosition, which no rule consumed: true when it
  // joins the run of bytes written in one piece, false when the policy wrote
  // it (ScanPosition is past what it consumed either way).
  { Markup::CopyDefault(state) } -> std::same_as<bool>;
  // A tag row matched (`text` is the tag's bytes, already consumed).
  { Markup::ApplyTagRow(state, table, index, text) } -> std::same_as<void>;

  // ---- The collecting handlers (one piece loop for every policy) ----
  // Before the handler's markup, with the tag's bytes and its argument:
  // false when the policy has written the tag itself (as text, say) and the
  // handler writes nothing more; true with `value` set otherwise.
  { Markup::BeginCollected(state, rule, text, text, value) } -> std::same_as<bool>;
  // The argument inside an attribute, and as text.
  { Markup::WriteAttribute(state, text) } -> std::same_as<void>;
  { Markup::WriteText(state, text) } -> std::same_as<void>;
  // After the handler's markup.
  { Markup::EndCollected(state, rule, text) } -> std::same_as<void>;
};

}  // namespace zem::converter
