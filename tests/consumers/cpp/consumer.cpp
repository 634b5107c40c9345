// A C++ program that converts with an installed libzem through zem.hpp,
// found by find_package:
//
//   zem-cpp ARTICLE PIECE_SIZE TITLE COPYRIGHT EMOTICONS AUTHOR
//
// writes the page of ARTICLE to standard output. The settings come in the
// order of the program's job file; EMOTICONS is an answer (y or Y: yes).
// PIECE_SIZE > 0 feeds a zem::Converter that many bytes at a time, its page
// written as it comes; 0 converts with zem::Convert.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <zem/zem.hpp>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: zem-cpp ARTICLE PIECE_SIZE TITLE COPYRIGHT EMOTICONS AUTHOR\n";
    return 1;
  }
  if (zem::Version() != ZEM_VERSION_STRING) {
    std::cerr << "zem-cpp: header and library differ\n";
    return 1;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string article{std::istreambuf_iterator<char>(file), {}};
  if (!file) {
    std::cerr << "zem-cpp: cannot read the article\n";
    return 1;
  }
  const long pieceSize = std::strtol(argv[2], nullptr, 10);

  zem::Options options;
  options.Title = argv[3];
  options.Copyright = argv[4];
  options.Emoticons = argv[5][0] == 'y' || argv[5][0] == 'Y';
  options.Author = argv[6];
  // The page of the program's job file: the article's HTML passes through.
  options.Safe = false;

  try {
    if (pieceSize <= 0) {
      const std::string page = zem::Convert(article, options);
      std::fwrite(page.data(), 1, page.size(), stdout);
    } else {
      zem::Converter converter(options, [](std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
          throw std::runtime_error("cannot write the page");
      });
      const std::string_view whole = article;
      for (std::size_t done = 0; done < whole.size(); done += static_cast<std::size_t>(pieceSize))
        converter.Feed(whole.substr(done, static_cast<std::size_t>(pieceSize)));
      converter.Finish();
    }
  } catch (const std::exception& failure) {
    std::cerr << "zem-cpp: " << failure.what() << '\n';
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
