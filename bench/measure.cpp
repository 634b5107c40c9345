// zem_measure OUT PROGRAM [ARGUMENT...]: runs the program with its standard
// output sent to the file OUT ("-" for /dev/null) and prints its wall seconds
// and its peak resident memory in KiB.
//
// The harness starts every command through this small, statically linked
// launcher rather than from Python: a child inherits the memory high-water
// mark of the process it was forked from, so measured from a Python parent
// every program would seem to need at least the interpreter's 15 MiB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zem_measure OUT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const char* out = std::strcmp(argv[1], "-") == 0 ? "/dev/null" : argv[1];
  const int output = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (output < 0 || input < 0) {
    std::perror(out);
    return 2;
  }
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  timespec stop{};
  ::clock_gettime(CLOCK_MONOTONIC, &stop);
  const double seconds = static_cast<double>(stop.tv_sec - start.tv_sec) +
                         static_cast<double>(stop.tv_nsec - start.tv_nsec) / 1e9;
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  if (!WIFEXITED(status)) return 3;
  return WEXITSTATUS(status);
}
