// zem_corpus KIND MEBIBYTES FILE: writes a deterministic article of the kind
// (realistic, plain or dense), at least that many MiB in whole blocks.
// zem_corpus KIND --articles COUNT KIB DIR: writes COUNT articles of at least
// KIB KiB each (post00001.txt ...) into the existing folder DIR, article N
// drawn with seed N, so that a forum archive of small posts can be measured.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/corpus.h"

namespace {

bool WriteFile(const std::string& name, const std::string& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) {
    std::perror(name.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::perror(name.c_str());
  return ok;
}

int WriteArticles(zem::testing::CorpusKind kind, long count, double kibibytes,
                  const std::string& folder) {
  const auto least = static_cast<std::size_t>(kibibytes * 1024);
  std::string article;
  for (long number = 1; number <= count; ++number) {
    zem::testing::CorpusGenerator generator(kind, static_cast<std::uint64_t>(number));
    article.clear();
    while (article.size() < least) generator.AppendBlock(article);
    char name[32];
    std::snprintf(name, sizeof name, "/post%05ld.txt", number);
    if (!WriteFile(folder + name, article)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto kind = argc > 1 ? zem::testing::CorpusKindNamed(argv[1]) : std::nullopt;
  if (argc == 6 && std::string_view(argv[2]) == "--articles") {
    const long count = std::strtol(argv[3], nullptr, 10);
    const double kibibytes = std::strtod(argv[4], nullptr);
    if (!kind || count <= 0 || kibibytes <= 0) {
      std::fprintf(stderr, "zem_corpus: unknown kind, count or size\n");
      return 2;
    }
    return WriteArticles(*kind, count, kibibytes, argv[5]);
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: zem_corpus realistic|plain|dense MEBIBYTES FILE\n"
                 "       zem_corpus realistic|plain|dense --articles COUNT KIB DIR\n");
    return 2;
  }
  const double mebibytes = std::strtod(argv[2], nullptr);
  if (!kind || mebibytes <= 0) {
    std::fprintf(stderr, "zem_corpus: unknown kind or size\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  const auto total = static_cast<std::size_t>(mebibytes * 1024 * 1024);
  zem::testing::CorpusGenerator generator(*kind);
  std::string chunk;
  std::size_t written = 0;
  bool ok = true;
  while (ok && written < total) {
    chunk.clear();
    while (chunk.size() < (1U << 20) && written + chunk.size() < total)
      generator.AppendBlock(chunk);
    ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    written += chunk.size();
  }
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::perror(argv[3]);
  return ok ? 0 : 1;
}
