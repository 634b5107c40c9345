// zem_corpus KIND MEBIBYTES FILE: writes a deterministic article of the kind
// (realistic, plain or dense), at least that many MiB in whole blocks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/corpus.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zem_corpus realistic|plain|dense MEBIBYTES FILE\n");
    return 2;
  }
  const auto kind = zem::testing::CorpusKindNamed(argv[1]);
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
