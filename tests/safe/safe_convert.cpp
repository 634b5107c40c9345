// zem_safe_convert: one article through the library, for the tests that
// check the safe mode's pages from outside (tokenizer, browser).
//
//   zem_safe_convert [OPTION...] [FILE]
//
// Reads the article from FILE, or from standard input when FILE is "-" or
// absent, and writes the page to standard output. Options:
//   --title=TEXT --author=TEXT --copyright=TEXT   the settings, as bytes;
//   --title-hex=HEX (and -author-hex, -copyright-hex)   the same, as hex
//       digit pairs, for bytes a command line cannot carry (NUL, CR, LF);
//   --emoticons        emoticon groups become pictures;
//   --fragment         the article's markup only, without head and foot;
//   --unsafe           the written rules: the article's HTML passes through;
//   --dialect=NAME     the tags read (classic, the default, or forum);
//   --tags=FILE        a tags file's definitions added to the dialect;
//   --batch            many articles: the standard input holds each as a
//       4-byte little-endian length and its bytes, and each output goes to
//       the standard output the same way (for the parser check's thousands
//       of articles, without a process each).
// Exit status 0 on success, 2 on a wrong option or unreadable file, 1 when
// the library fails.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "zem/zem.h"

namespace {

std::optional<std::string> FromHex(std::string_view hex) {
  const auto digit = [](char byte) -> int {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const int high = digit(hex[at]);
    const int low = digit(hex[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

int WriteOut(void*, const char* bytes, std::size_t length) {
  return std::fwrite(bytes, 1, length, stdout) == length ? 0 : 1;
}

// Articles in, outputs out, each as a length and its bytes.
int ConvertBatch(const zem_options& options) {
  std::string article;
  std::string output;
  while (true) {
    unsigned char size[4];
    if (std::fread(size, 1, 4, stdin) != 4) return std::feof(stdin) ? 0 : 1;
    const std::size_t length =
        size[0] | (size[1] << 8) | (size[2] << 16) | (static_cast<std::size_t>(size[3]) << 24);
    article.resize(length);
    if (length != 0 && std::fread(article.data(), 1, length, stdin) != length) return 1;
    char* bytes = nullptr;
    std::size_t written = 0;
    if (zem_convert(article.data(), article.size(), &options, &bytes, &written) != ZEM_OK) return 1;
    const unsigned char header[4] = {
        static_cast<unsigned char>(written), static_cast<unsigned char>(written >> 8),
        static_cast<unsigned char>(written >> 16), static_cast<unsigned char>(written >> 24)};
    const bool ok = std::fwrite(header, 1, 4, stdout) == 4 &&
                    std::fwrite(bytes, 1, written, stdout) == written && std::fflush(stdout) == 0;
    zem_free(bytes);
    if (!ok) return 1;
  }
}

int Usage(std::string_view problem) {
  std::cerr << "zem_safe_convert: " << problem << "\n"
            << "usage: zem_safe_convert [--title=T] [--author=A] [--copyright=C]"
               " [--title-hex=HEX]... [--emoticons] [--fragment] [--unsafe] [--dialect=NAME]"
               " [--tags=FILE] [--batch] [FILE|-]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  std::string author;
  std::string copyright;
  zem_options options;
  zem_options_init(&options);
  std::string path = "-";
  bool batch = false;
  std::string dialectName;
  std::string tagsPath;

  struct Setting {
    std::string_view Name;
    std::string* Value;
  };
  const Setting settings[] = {{"title", &title}, {"author", &author}, {"copyright", &copyright}};

  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    bool known = false;
    for (const Setting& setting : settings) {
      const std::string plain = "--" + std::string(setting.Name) + "=";
      const std::string hex = "--" + std::string(setting.Name) + "-hex=";
      if (argument.starts_with(plain)) {
        *setting.Value = argument.substr(plain.size());
        known = true;
      } else if (argument.starts_with(hex)) {
        const std::optional<std::string> bytes = FromHex(argument.substr(hex.size()));
        if (!bytes) return Usage("not hex digit pairs: " + std::string(argument));
        *setting.Value = *bytes;
        known = true;
      }
    }
    if (known) continue;
    if (argument == "--emoticons") {
      options.emoticons = 1;
    } else if (argument == "--fragment") {
      options.output = ZEM_OUTPUT_FRAGMENT;
    } else if (argument == "--unsafe") {
      options.safe = 0;
    } else if (argument.starts_with("--dialect=")) {
      dialectName = argument.substr(10);
    } else if (argument.starts_with("--tags=")) {
      tagsPath = argument.substr(7);
    } else if (argument == "--batch") {
      batch = true;
    } else if (argument == "-" || !argument.starts_with("-")) {
      path = argument;
    } else {
      return Usage("unknown option " + std::string(argument));
    }
  }
  options.title = title.data();
  options.title_length = title.size();
  options.author = author.data();
  options.author_length = author.size();
  options.copyright = copyright.data();
  options.copyright_length = copyright.size();

  zem_dialect* dialect = nullptr;
  if (!dialectName.empty() || !tagsPath.empty()) {
    std::string definitions;
    if (!tagsPath.empty()) {
      std::ifstream tags(tagsPath, std::ios::binary);
      if (!tags) return Usage("cannot read " + tagsPath);
      definitions.assign(std::istreambuf_iterator<char>(tags), std::istreambuf_iterator<char>());
    }
    std::size_t line = 0;
    char* reason = nullptr;
    if (zem_dialect_new(dialectName.empty() ? nullptr : dialectName.data(), dialectName.size(),
                        definitions.data(), definitions.size(), &dialect, &line,
                        &reason) != ZEM_OK) {
      const std::string problem = "dialect refused, line " + std::to_string(line) + ": " +
                                  (reason != nullptr ? reason : "no such dialect");
      zem_free(reason);
      return Usage(problem);
    }
    options.dialect = dialect;
  }
  // The converters keep the dialect alive; the caller's reference can go.
  struct DialectReference {
    zem_dialect* Held;
    ~DialectReference() { zem_dialect_free(Held); }
  } reference{dialect};

  if (batch) return ConvertBatch(options);

  zem_converter* converter = nullptr;
  if (zem_converter_new(&options, WriteOut, nullptr, &converter) != ZEM_OK) return 1;
  std::ifstream file;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      zem_converter_free(converter);
      return Usage("cannot read " + path);
    }
  }
  std::istream& in = path == "-" ? std::cin : file;
  char buffer[1 << 16];
  int status = ZEM_OK;
  while (status == ZEM_OK && in) {
    in.read(buffer, sizeof buffer);
    status = zem_converter_feed(converter, buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (status == ZEM_OK) status = zem_converter_finish(converter);
  zem_converter_free(converter);
  if (status != ZEM_OK) {
    std::cerr << "zem_safe_convert: " << zem_status_text(status) << "\n";
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
