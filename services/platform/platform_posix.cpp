// The POSIX side of the platform layer: files through open/read/write, the
// console through a terminal in raw mode.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "services/platform/platform.h"
#include "services/platform/vt_keys.h"

namespace zem::platform {

namespace {

using services::FileIdentity;

// A backslash separates directories too (see IsPathSeparator).
std::string NativeName(const std::string& name) {
  std::string native = name;
  for (char& byte : native) {
    if (byte == '\\') byte = '/';
  }
  return native;
}

FileIdentity IdentityFrom(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

class PosixInputFile final : public services::InputFile {
 public:
  PosixInputFile(int descriptor, const struct stat& info)
      : descriptor_(descriptor),
        size_(S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : kNoSize),
        identity_(IdentityFrom(info)) {}
  ~PosixInputFile() override { ::close(descriptor_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(descriptor_, buffer, capacity);
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }
  std::optional<FileIdentity> Identity() const override { return identity_; }

 private:
  int descriptor_;
  std::int64_t size_;
  FileIdentity identity_;
};

bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(descriptor, bytes, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

class PosixOutputFile final : public services::OutputFile {
 public:
  explicit PosixOutputFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixOutputFile() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool Write(const char* bytes, std::size_t count) override {
    return WriteAll(descriptor_, bytes, count);
  }
  bool Close() override {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return ::close(descriptor) == 0;
  }

 private:
  int descriptor_;
};

class PosixFileSystem final : public services::FileSystem {
 public:
  std::unique_ptr<services::InputFile> OpenInput(const std::string& name) override {
    if (name.empty()) return nullptr;
    const int descriptor = ::open(NativeName(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
      const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
      ::close(descriptor);
      errno = reason;
      return nullptr;
    }
    // Read from start to end once: the kernel may read ahead further.
    if (S_ISREG(info.st_mode)) ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixInputFile>(descriptor, info);
  }

  std::unique_ptr<services::OutputFile> OpenOutput(const std::string& name) override {
    if (name.empty()) return nullptr;
    const int descriptor =
        ::open(NativeName(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    return std::make_unique<PosixOutputFile>(descriptor);
  }

  std::optional<FileIdentity> IdentityOf(const std::string& name) override {
    struct stat info {};
    if (name.empty() || ::stat(NativeName(name).c_str(), &info) != 0) return std::nullopt;
    return IdentityFrom(info);
  }
};

// The standard input and output as files: read and written like any other,
// but never closed, since the process keeps them for its whole run.
class StandardInputFile final : public services::InputFile {
 public:
  explicit StandardInputFile(const struct stat& info)
      : size_(S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : kNoSize),
        identity_(IdentityFrom(info)) {}
  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }
  std::optional<FileIdentity> Identity() const override { return identity_; }

 private:
  std::int64_t size_;
  FileIdentity identity_;
};

class StandardOutputFile final : public services::OutputFile {
 public:
  bool Write(const char* bytes, std::size_t count) override {
    return WriteAll(STDOUT_FILENO, bytes, count);
  }
  bool Close() override { return true; }
};

// ---- The terminal -------------------------------------------------------
//
// While keys are read the terminal is in raw mode: no line buffering, no
// echo, Enter arriving as CR; Ctrl+C still raises SIGINT. The mode found at
// the start is put back on every way out: a normal end (atexit), a signal
// that ends the process, and a stop by Ctrl+Z (raw mode comes back on SIGCONT).
// Signal handlers can only reach static state, hence these globals.

struct termios gSavedMode;
struct termios gRawMode;
volatile sig_atomic_t gRawActive = 0;

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS,  SIGFPE, SIGILL};

void RestoreTerminal() {
  if (gRawActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gRawActive = 0;
  }
}

void OnEndingSignal(int signalNumber) {
  RestoreTerminal();
  // The handler was installed with SA_RESETHAND: this ends the process the
  // way the signal would have ended it.
  ::raise(signalNumber);
}

void OnStopSignal(int) {
  const int savedErrno = errno;
  const bool wasRaw = gRawActive != 0;
  RestoreTerminal();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  ::sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(SIGTSTP);
  // Continued: take the terminal back and catch the next stop again.
  struct sigaction again {};
  again.sa_handler = OnStopSignal;
  ::sigemptyset(&again.sa_mask);
  ::sigaction(SIGTSTP, &again, nullptr);
  if (wasRaw && ::tcsetattr(STDIN_FILENO, TCSANOW, &gRawMode) == 0) gRawActive = 1;
  errno = savedErrno;
}

void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminal);
  for (const int signalNumber : kEndingSignals) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // keep what the parent asked for
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  ::sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
}

bool EnterRawMode() {
  if (gRawActive != 0) return true;
  if (::tcgetattr(STDIN_FILENO, &gSavedMode) != 0) return false;
  gRawMode = gSavedMode;
  gRawMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  gRawMode.c_lflag |= ISIG;
  gRawMode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  gRawMode.c_cc[VMIN] = 1;
  gRawMode.c_cc[VTIME] = 0;
  InstallTerminalGuards();
  // TCSANOW, not TCSAFLUSH: keys pressed before must stay readable.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &gRawMode) != 0) return false;
  gRawActive = 1;
  return true;
}

// The standard input as a source of key bytes, polled at short intervals.
class TerminalBytes final : public KeyByteSource {
 public:
  static constexpr int kPollSliceMs = 100;

  int NextByte(int timeoutMs) override {
    if (givenBack_ >= 0) {
      const int byte = givenBack_;
      givenBack_ = -1;
      return byte;
    }
    int waited = 0;
    for (;;) {
      const int slice = timeoutMs < 0 ? kPollSliceMs : std::min(kPollSliceMs, timeoutMs - waited);
      struct pollfd ready {
        STDIN_FILENO, POLLIN, 0
      };
      const int result = ::poll(&ready, 1, slice);
      if (result < 0 && errno != EINTR) return kClosed;
      if (result > 0) {
        unsigned char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) return kClosed;
      }
      if (result == 0) waited += slice;
      if (timeoutMs >= 0 && waited >= timeoutMs) return kNone;
    }
  }
  void GiveBack(int byte) override { givenBack_ = byte; }

 private:
  int givenBack_ = -1;
};

bool LocaleIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string lowered(value);
    for (char& byte : lowered) {
      if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    }
    return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
  }
  return false;
}

class PosixConsole final : public services::ConsoleDevice {
 public:
  bool WriteConsole(std::string_view bytes) override {
    Track(bytes);
    return WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  bool InputIsInteractive() override {
    if (interactive_ < 0) interactive_ = ::isatty(STDIN_FILENO) == 1 ? 1 : 0;
    return interactive_ == 1;
  }

  std::ptrdiff_t ReadInput(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }

  void HoldKeys() override { EnterRawMode(); }

  services::Key ReadKey() override {
    EnterRawMode();
    return ReadVtKey(bytes_, UsesUtf8());
  }

  bool UsesUtf8() override {
    if (utf8_ < 0) utf8_ = LocaleIsUtf8() ? 1 : 0;
    return utf8_ == 1;
  }

  void BeginEcho() override {
    echoShown_ = ::isatty(STDOUT_FILENO) == 1;
    echoStart_ = column_ % Width();
    echoCursorRow_ = 0;
  }

  // Redraws the whole answer from where it starts, so that it may wrap over
  // several rows: back to the start row, erase to the end of the screen,
  // write the answer, then move the cursor to its place.
  void ShowEcho(std::string_view answer, std::size_t cursor) override {
    if (!echoShown_) return;
    const std::size_t width = Width();
    std::string out;
    if (echoCursorRow_ > 0) out += "\x1b[" + std::to_string(echoCursorRow_) + "A";
    out += '\r';
    if (echoStart_ > 0) out += "\x1b[" + std::to_string(echoStart_) + "C";
    out += "\x1b[J";
    out.append(answer);
    const std::size_t total = echoStart_ + Columns(answer);
    const std::size_t position = echoStart_ + Columns(answer.substr(0, cursor));
    // An answer that fills its last row to the last column leaves the cursor
    // on that row, waiting to wrap, as any text does; a line end written next
    // then starts the row below without leaving an empty row between.
    const bool waitsToWrap = total > 0 && total % width == 0;
    const std::size_t endRow = waitsToWrap ? total / width - 1 : total / width;
    if (waitsToWrap && position == total) {
      echoCursorRow_ = endRow;
      WriteAll(STDOUT_FILENO, out.data(), out.size());
      column_ = width;
      return;
    }
    const std::size_t row = position / width;
    const std::size_t column = position % width;
    if (endRow > row) out += "\x1b[" + std::to_string(endRow - row) + "A";
    out += '\r';
    if (column > 0) out += "\x1b[" + std::to_string(column) + "C";
    echoCursorRow_ = row;
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    column_ = column;
  }

 private:
  std::size_t Width() const {
    struct winsize size {};
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }

  // Screen columns taken by the bytes: one per character.
  std::size_t Columns(std::string_view bytes) {
    if (!UsesUtf8()) return bytes.size();
    std::size_t count = 0;
    for (const char byte : bytes) {
      if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) ++count;
    }
    return count;
  }

  // Follows the column of the console's cursor, for the echo's start.
  void Track(std::string_view bytes) {
    for (const char byte : bytes) {
      if (byte == '\r' || byte == '\n') {
        column_ = 0;
      } else if (!UsesUtf8() || (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
        ++column_;
      }
    }
  }

  int interactive_ = -1;
  int utf8_ = -1;
  TerminalBytes bytes_;
  std::size_t column_ = 0;
  bool echoShown_ = true;
  std::size_t echoStart_ = 0;
  std::size_t echoCursorRow_ = 0;
};

}  // namespace

void PrepareProcess() {
  // A console whose reader has gone (zem job | head) must not end the
  // conversion: console writes then simply fail.
  ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string ProgramFilePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void ChangeWorkingDirectory(const std::string& directory) {
  if (directory.empty()) return;
  // The directory comes from the program's own native path, in which a
  // backslash is an ordinary byte of a name: it is used unchanged.
  [[maybe_unused]] const int ignored = ::chdir(directory.c_str());
}

std::unique_ptr<services::InputFile> StandardInput() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) return nullptr;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::make_unique<StandardInputFile>(info);
}

std::unique_ptr<services::OutputFile> StandardOutput() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return nullptr;
  return std::make_unique<StandardOutputFile>();
}

std::optional<FileIdentity> StandardOutputIdentity() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdentityFrom(info);
}

void WriteErrorLine(std::string_view line) {
  std::string ended(line);
  ended += '\n';
  [[maybe_unused]] const bool ignored = WriteAll(STDERR_FILENO, ended.data(), ended.size());
}

bool ErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::string LastErrorText() {
  const int reason = errno;
  // strerror may share one buffer between threads for unusual numbers.
  static std::mutex guard;
  const std::lock_guard<std::mutex> hold(guard);
  return std::strerror(reason);
}

PathKind KindOf(const std::string& name) {
  struct stat info {};
  if (name.empty() || ::stat(NativeName(name).c_str(), &info) != 0) return PathKind::Missing;
  return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Other;
}

bool MakeDirectory(const std::string& name) {
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  if (::mkdir(NativeName(name).c_str(), 0777) == 0) return true;
  const int reason = errno;
  if (reason == EEXIST && KindOf(name) == PathKind::Directory) return true;
  errno = reason == EEXIST ? ENOTDIR : reason;
  return false;
}

unsigned ProcessorCount() {
  // The processors this process may use (a container or taskset may allow
  // fewer than the machine has), else those that are online.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1U;
}

services::FileSystem& NativeFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

services::ConsoleDevice& NativeConsole() {
  static PosixConsole console;
  return console;
}

}  // namespace zem::platform
