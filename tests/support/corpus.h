// Deterministic forum-code articles for measuring the converter and for
// checking its fast scan against the plain one on a lot of varied input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/random.h"

namespace zem::testing {

enum class CorpusKind : std::uint8_t {
  // Forum posts: prose with inline tags every few words, links, colour and
  // size spans, emoticons, quotes, code blocks with comment lines, lists,
  // tables and alignment blocks.
  Realistic,
  // The same prose without a single tag or emoticon group.
  PlainProse,
  // A tag every three bytes of text.
  TagDense,
};

std::string_view NameOf(CorpusKind kind);
std::optional<CorpusKind> CorpusKindNamed(std::string_view name);

// Produces the article block by block (a paragraph, a list, a code block...),
// every line ended by CR LF. The same kind and seed always give the same bytes.
class CorpusGenerator {
 public:
  explicit CorpusGenerator(CorpusKind kind, std::uint64_t seed = 1);

  // Appends the next block and the empty line that follows it.
  void AppendBlock(std::string& out);

 private:
  std::size_t Below(std::size_t bound) { return random_.Below(bound); }
  bool OneIn(std::size_t odds) { return Below(odds) == 0; }
  std::string_view Pick(const std::vector<std::string_view>& choices) {
    return choices[Below(choices.size())];
  }

  void AppendWord(std::string& out);
  void AppendDecoratedWords(std::string& out);
  void AppendSentence(std::string& out, bool decorated);
  void AppendParagraph(std::string& out, bool decorated);
  void AppendQuote(std::string& out);
  void AppendCode(std::string& out);
  void AppendList(std::string& out);
  void AppendTable(std::string& out);
  void AppendAligned(std::string& out);
  void AppendDenseLine(std::string& out);

  CorpusKind kind_;
  Random random_;
};

// At least `bytes` bytes of the article, in whole blocks.
std::string Corpus(CorpusKind kind, std::size_t bytes, std::uint64_t seed = 1);

// The lines of `text` as the input channel delivers them: split at LF, a CR
// before the LF dropped.
std::vector<std::string> LinesOf(std::string_view text);

}  // namespace zem::testing
