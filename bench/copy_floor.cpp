// zem_copy IN OUT KIB: copies IN to OUT with read and write through one
// buffer of KIB KiB, nothing else. `cat` may copy inside the kernel
// (copy_file_range) and never touch the bytes; a program that changes them
// must bring them into its own memory and back, and this is the least such a
// program can do: the floor of zem's speed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zem_copy IN OUT KIB\n");
    return 2;
  }
  std::vector<char> buffer(std::strtoul(argv[3], nullptr, 10) * 1024);
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || buffer.empty()) return 1;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got <= 0) return got < 0 ? 1 : (::close(out) == 0 ? 0 : 1);
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = ::write(out, buffer.data() + put, static_cast<std::size_t>(got - put));
      if (wrote < 0) return 1;
      put += wrote;
    }
  }
}
