// The POSIX side of the platform layer: files through open/read/write, the
// console through a terminal in raw mode.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "services/platform/pending_pages.h"
#include "services/platform/platform.h"
#include "services/platform/vt_keys.h"

namespace zem::platform {

namespace {

using services::FileIdentity;

// ---- Ways out ----------------------------------------------------------
//
// Two things must be undone however the process ends: the terminal's mode,
// when keys are being read (see the terminal below), and the new pages being
// written, which must not be left behind half written. Signal handlers can
// only reach static state, hence these globals.

struct termios gSavedMode;
struct termios gRawMode;
volatile sig_atomic_t gRawActive = 0;

// Set once at the start: the process was started with SIGPIPE ignored, so a
// write into a pipe whose reader has gone is an ordinary failure for it.
bool gPipeSignalIgnoredAtStart = false;

// A page being written that an ending removes: a new file beside the page
// (Aside), to be renamed over it, or a page that did not exist and is
// written under its own name (not Aside), which is removed only while the
// name still names the file this run made.
struct PendingFile {
  const char* Name = nullptr;
  int Descriptor = -1;
  bool Aside = true;
};
PendingPages<PendingFile> gPendingPages;

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS,  SIGFPE, SIGILL};
// The ending signals that come from outside; held back while a page is
// created or settled, so that it is always known whether its file exists.
constexpr int kSentSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set in a thread that holds the sent signals back for its whole life (the
// option mode's workers): another thread takes them, and this one's pages
// need no holding of their own.
thread_local bool tSentSignalsHeldForLife = false;

void RestoreTerminal() {
  if (gRawActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gRawActive = 0;
  }
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Removes a page that did not exist before this run, unless its name has
// been taken meanwhile by another file (another run's whole page).
void RemoveMadePage(const char* name, int descriptor) {
  struct stat made {};
  struct stat named {};
  if (::fstat(descriptor, &made) == 0 && ::lstat(name, &named) == 0 && SameFile(made, named)) {
    ::unlink(name);
  }
}

void RemovePendingPages() {
  gPendingPages.End(
      [](const PendingFile& page) {
        if (page.Aside) {
          ::unlink(page.Name);
        } else {
          RemoveMadePage(page.Name, page.Descriptor);
        }
      },
      [] {
        struct timespec pause {
          0, 1000000
        };
        ::nanosleep(&pause, nullptr);
      });
}

void OnEndingSignal(int signalNumber) {
  RestoreTerminal();
  RemovePendingPages();
  // The handler was installed with SA_RESETHAND: this ends the process the
  // way the signal would have ended it.
  ::raise(signalNumber);
}

void InstallEndingSignalHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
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
  });
}

sigset_t SentSignals() {
  sigset_t sent;
  ::sigemptyset(&sent);
  for (const int signalNumber : kSentSignals) ::sigaddset(&sent, signalNumber);
  return sent;
}

// Holds back the signals sent from outside for as long as it lives, unless
// the thread holds them back for its whole life anyway.
class SignalsHeld {
 public:
  SignalsHeld() : active_(!tSentSignalsHeldForLife) {
    if (!active_) return;
    const sigset_t held = SentSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() {
    if (active_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  bool active_;
  sigset_t saved_;
};

// The standard streams that were closed when the process started, and were
// given the null device in their place (PrepareProcess).
bool gClosedAtStart[STDERR_FILENO + 1] = {};

// A copy of the name that outlives its page when an ending takes the page
// (the handler may still be reading it).
std::unique_ptr<char[]> LastingName(const std::string& name) {
  std::unique_ptr<char[]> copy(new char[name.size() + 1]);
  std::memcpy(copy.get(), name.c_str(), name.size() + 1);
  return copy;
}

bool HoldsNul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

// A name that no file can have: an empty one, or one with a NUL byte, which
// would cut the name short at the system and reach another file. Sets the
// reason, as a failed system call would.
bool Unusable(const std::string& name) {
  if (!name.empty() && !HoldsNul(name)) return false;
  errno = name.empty() ? ENOENT : EINVAL;
  return true;
}

// A name of a job file: a backslash separates directories too (see
// IsPathSeparator).
std::string PortableName(const std::string& name) {
  std::string native = name;
  for (char& byte : native) {
    if (byte == '\\') byte = '/';
  }
  return native;
}

// The descriptor of this process that the name stands for ("/dev/stdout",
// "/dev/fd/3", "/proc/self/fd/3"), or -1. Opened by that name, the system
// would open the file behind the descriptor anew: from its start and emptied,
// not appended to as the descriptor appends, and not at all for a pipe or a
// socket. The page is written through the descriptor itself instead.
int DescriptorNamed(const std::string& path) {
  constexpr std::string_view kStreams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int stream = 0; stream <= STDERR_FILENO; ++stream) {
    if (path == kStreams[stream]) return stream;
  }
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view folder :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (!path.starts_with(folder) || path.size() == folder.size()) continue;
    int descriptor = -1;
    const char* const end = path.data() + path.size();
    const auto [stop, failure] = std::from_chars(path.data() + folder.size(), end, descriptor);
    if (failure == std::errc() && stop == end && descriptor >= 0) return descriptor;
  }
  return -1;
}

FileIdentity IdentityFrom(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino), S_ISREG(info.st_mode)};
}

bool SameTime(const struct timespec& one, const struct timespec& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

class PosixInputFile final : public services::InputFile {
 public:
  PosixInputFile(int descriptor, const struct stat& info)
      : descriptor_(descriptor),
        size_(S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : kNoSize),
        identity_(IdentityFrom(info)),
        atOpen_(info) {}
  ~PosixInputFile() override { ::close(descriptor_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    // A regular file read up to its size at open ends there without a
    // further read: bytes added since are no part of the article, and the
    // change shows in ChangedSinceOpen. (A file of size 0 may make up its
    // content as it is read, /proc/cpuinfo: it is read to its end.)
    if (size_ > 0 && taken_ >= size_) return 0;
    for (;;) {
      const ssize_t got = ::read(descriptor_, buffer, capacity);
      if (got >= 0) {
        taken_ += got;
        return got;
      }
      if (errno != EINTR) return -1;
    }
  }
  std::optional<FileIdentity> Identity() const override { return identity_; }
  bool ChangedSinceOpen() const override {
    if (size_ == kNoSize) return false;
    struct stat now {};
    if (::fstat(descriptor_, &now) != 0) return true;
    return now.st_size != atOpen_.st_size || !SameTime(now.st_mtim, atOpen_.st_mtim);
  }

 private:
  int descriptor_;
  std::int64_t size_;
  std::int64_t taken_ = 0;
  FileIdentity identity_;
  struct stat atOpen_;
};

// The size from which telling the system that a file is read once from
// start to end pays for the call.
constexpr off_t kReadAheadWorthIt = 512 * 1024;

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

// A page that does not exist yet is created under its own name (O_EXCL, so
// that it is known to be this run's own file) and written there; on a
// failure or an ending it is removed again, as long as its name still names
// that file. A page that is a regular file is written to a new file beside
// it, which takes the page's name by a rename once the whole page was
// written and closed without error. Till then the old page stays as it was,
// whatever happens: a full disk, a read error, a signal (the handlers remove
// the new file), another run writing the same page (each run's rename
// replaces the page whole; a run that finds the name taken by another's new
// page writes aside and replaces it). Other pages (devices, pipes, and a page
// whose directory takes no new file) are written in place.
class PosixOutputFile final : public services::OutputFile {
 public:
  // Written in place, nothing to settle.
  explicit PosixOutputFile(int descriptor) : descriptor_(descriptor) {}
  // A pending page in `slot`, named `pending`: written aside and renamed to
  // `finalName`, or, with `finalName` empty, made under its own name.
  PosixOutputFile(int descriptor, PendingPages<PendingFile>::Slot* slot,
                  std::unique_ptr<char[]> pending, std::string finalName)
      : descriptor_(descriptor),
        slot_(slot),
        pending_(std::move(pending)),
        finalName_(std::move(finalName)) {}
  ~PosixOutputFile() override { Discard(); }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool Write(const char* bytes, std::size_t count) override {
    if (!WriteAll(descriptor_, bytes, count)) failed_ = true;
    return !failed_;
  }
  bool Close() override {
    if (slot_ == nullptr) {
      const int descriptor = std::exchange(descriptor_, -1);
      return descriptor >= 0 && ::close(descriptor) == 0 && !failed_;
    }
    if (failed_) {
      Discard();
      return false;
    }
    const SignalsHeld held;
    if (!BeginSettling()) return false;
    bool settled = false;
    if (finalName_.empty()) {
      // Known before the close, which gives the descriptor up: the file to
      // remove should the close report lost data.
      struct stat made {};
      const bool known = ::fstat(descriptor_, &made) == 0;
      settled = ::close(descriptor_) == 0;
      struct stat named {};
      if (!settled && known && ::lstat(pending_.get(), &named) == 0 && SameFile(made, named)) {
        ::unlink(pending_.get());
      }
    } else {
      settled = ::close(descriptor_) == 0 && ::rename(pending_.get(), finalName_.c_str()) == 0;
      if (!settled) ::unlink(pending_.get());
    }
    Settled();
    return settled;
  }
  void Discard() override {
    if (slot_ == nullptr) {
      if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
      return;
    }
    const SignalsHeld held;
    if (!BeginSettling()) return;
    if (finalName_.empty()) {
      RemoveMadePage(pending_.get(), descriptor_);
      ::close(descriptor_);
    } else {
      ::close(descriptor_);
      ::unlink(pending_.get());
    }
    Settled();
  }

 private:
  // Takes the page back from its slot; false when an ending took it first:
  // the handler may still read its name and descriptor, so both are left
  // to the process's end.
  bool BeginSettling() {
    PendingPages<PendingFile>::Slot* slot = std::exchange(slot_, nullptr);
    if (gPendingPages.BeginSettling(*slot)) {
      settling_ = slot;
      return true;
    }
    [[maybe_unused]] char* forsaken = pending_.release();
    descriptor_ = -1;
    errno = EINTR;
    return false;
  }
  void Settled() {
    gPendingPages.Settled(*settling_);
    descriptor_ = -1;
  }

  int descriptor_;
  PendingPages<PendingFile>::Slot* slot_ = nullptr;
  PendingPages<PendingFile>::Slot* settling_ = nullptr;
  std::unique_ptr<char[]> pending_;
  std::string finalName_;
  bool failed_ = false;
};

// Claims a slot for a pending page about to be created; nullptr, with errno
// telling why, when none can be had.
PendingPages<PendingFile>::Slot* ClaimPendingSlot() {
  InstallEndingSignalHandlers();
  PendingPages<PendingFile>::Slot* slot = gPendingPages.Claim();
  // Once the process is ending no page is begun; otherwise there are more
  // pages at once than slots.
  if (slot == nullptr) errno = gPendingPages.Ending() ? EINTR : EBUSY;
  return slot;
}

// Creates the page under its own name when the name names nothing yet, and
// registers it as a pending page; nullptr otherwise, with errno telling why
// (EEXIST: the name names a file, a link or a folder).
std::unique_ptr<PosixOutputFile> CreatePageInPlace(const std::string& page) {
  std::unique_ptr<char[]> name = LastingName(page);
  const SignalsHeld held;
  PendingPages<PendingFile>::Slot* slot = ClaimPendingSlot();
  if (slot == nullptr) return nullptr;
  const int descriptor = ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    const int reason = errno;
    gPendingPages.Abandon(*slot);
    errno = reason;
    return nullptr;
  }
  gPendingPages.Publish(*slot, PendingFile{name.get(), descriptor, false});
  return std::make_unique<PosixOutputFile>(descriptor, slot, std::move(name), std::string());
}

// The file that a chain of symbolic links ends at, so that the page replaces
// the link's target and the link stays. A name that is no link, or whose
// chain is broken or endless, is given back as far as it was followed; a
// chain that reaches a descriptor's name ends there (DescriptorNamed).
std::string LinkTarget(std::string path) {
  constexpr int kMostLinks = 40;  // as the system follows them itself
  for (int hop = 0; hop < kMostLinks; ++hop) {
    if (DescriptorNamed(path) >= 0) return path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target
                                                               : path.substr(0, slash + 1) + target;
  }
  return path;
}

// Creates the new page beside `page`, under a name of its own that no other
// run takes (O_EXCL), with the old page's permission bits and, where the
// system lets it, its owner, and registers it as a pending page; nullptr on
// failure, with errno telling why.
std::unique_ptr<PosixOutputFile> CreatePendingPage(const std::string& page,
                                                   const struct stat* old) {
  const std::size_t slash = page.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : page.substr(0, slash + 1);
  static std::atomic<unsigned> counter{0};
  static const std::string process = std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        directory + ".zem-" + process + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    if (name.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    std::unique_ptr<char[]> pending = LastingName(name);
    const SignalsHeld held;
    PendingPages<PendingFile>::Slot* slot = ClaimPendingSlot();
    if (slot == nullptr) return nullptr;
    const int descriptor =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
    if (descriptor < 0) {
      const int reason = errno;
      gPendingPages.Abandon(*slot);
      errno = reason;
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (old != nullptr) {
      if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(descriptor, old->st_uid, old->st_gid);
      }
      ::fchmod(descriptor, old->st_mode & 07777);
    }
    gPendingPages.Publish(*slot, PendingFile{pending.get(), descriptor, true});
    return std::make_unique<PosixOutputFile>(descriptor, slot, std::move(pending), page);
  }
  errno = EEXIST;
  return nullptr;
}

// The page written through a descriptor the process holds, in place.
std::unique_ptr<services::OutputFile> OpenHeldDescriptor(int held) {
  if (held <= STDERR_FILENO && gClosedAtStart[held]) {
    errno = EBADF;
    return nullptr;
  }
  const int descriptor = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  return std::make_unique<PosixOutputFile>(descriptor);
}

class PosixFileSystem final : public services::FileSystem {
 public:
  explicit PosixFileSystem(bool portableNames) : portableNames_(portableNames) {}

  std::unique_ptr<services::InputFile> OpenInput(const std::string& name) override {
    if (Unusable(name)) return nullptr;
    const int descriptor = ::open(Spelled(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
      const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
      ::close(descriptor);
      errno = reason;
      return nullptr;
    }
    // Read from start to end once: the kernel may read ahead further. A
    // file of a piece or two is read before any read-ahead would matter.
    if (S_ISREG(info.st_mode) && info.st_size > kReadAheadWorthIt) {
      ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return std::make_unique<PosixInputFile>(descriptor, info);
  }

  std::unique_ptr<services::OutputFile> CreateNewOutput(const std::string& name) override {
    if (Unusable(name)) return nullptr;
    return CreatePageInPlace(Spelled(name));
  }

  std::unique_ptr<services::OutputFile> OpenOutput(const std::string& name) override {
    if (Unusable(name)) return nullptr;
    // The common case first: a page that does not exist yet, made in place
    // with no look at the name before. Whatever else the name names (a
    // link, a file, a folder, a descriptor), or whatever failed, takes the
    // way below.
    if (std::unique_ptr<services::OutputFile> made = CreateNewOutput(name)) return made;
    const std::string page = LinkTarget(Spelled(name));
    if (const int held = DescriptorNamed(page); held >= 0) return OpenHeldDescriptor(held);
    struct stat info {};
    const bool exists = ::stat(page.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return nullptr;
    if (exists && S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    // A page that may not be written is not replaced either.
    if (exists && ::faccessat(AT_FDCWD, page.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
    if (!exists || S_ISREG(info.st_mode)) {
      if (std::unique_ptr<PosixOutputFile> pending =
              CreatePendingPage(page, exists ? &info : nullptr)) {
        return pending;
      }
      // Only a directory that refuses a new file while the page itself may
      // be writable is worth the page written in place; on any other
      // failure (no space, no inode) the old page is better kept.
      if (!exists || (errno != EACCES && errno != EPERM)) return nullptr;
    }
    const int descriptor = ::open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    return std::make_unique<PosixOutputFile>(descriptor);
  }

  std::optional<FileIdentity> IdentityOf(const std::string& name) override {
    struct stat info {};
    if (name.empty() || HoldsNul(name) || ::stat(Spelled(name).c_str(), &info) != 0) {
      return std::nullopt;
    }
    return IdentityFrom(info);
  }

  PathKind KindOf(const std::string& name) override {
    if (HoldsNul(name)) return PathKind::Missing;
    return platform::KindOf(Spelled(name));
  }

  bool MakeDirectory(const std::string& name) override {
    if (Unusable(name)) return false;
    return platform::MakeDirectory(Spelled(name));
  }

  // The reason is the thread's errno, which every failing call above leaves
  // set to its own cause.
  services::FailureReason LastFailure() const override {
    const bool shortage = LastErrorIsShortage();
    return {LastErrorText(), shortage};
  }

 private:
  std::string Spelled(const std::string& name) const {
    return portableNames_ ? PortableName(name) : name;
  }

  bool portableNames_;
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
  // What reached the standard output cannot be taken back.
  void Discard() override {}
};

// ---- The terminal -------------------------------------------------------
//
// While keys are read the terminal is in raw mode: no line buffering, no
// echo, Enter arriving as CR; Ctrl+C still raises SIGINT. The mode found at
// the start is put back on every way out: a normal end (atexit), a signal
// that ends the process, and a stop by Ctrl+Z (raw mode comes back on SIGCONT).
// The terminal belongs to the process group in its foreground: a run started
// in the background leaves it alone (touching it would stop the run).

bool InForeground() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == ::getpgrp();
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
  // Continued in the background (bg), the run leaves the terminal as it is;
  // the next key read takes it back once the run is in the foreground again.
  if (wasRaw && InForeground() && ::tcsetattr(STDIN_FILENO, TCSANOW, &gRawMode) == 0) {
    gRawActive = 1;
  }
  errno = savedErrno;
}

void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminal);
  InstallEndingSignalHandlers();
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

  std::optional<FileIdentity> OutputIdentity() override {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
    return IdentityFrom(info);
  }

  bool OutputIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

  bool InBackground() override { return InputIsInteractive() && !InForeground(); }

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

  void HoldKeys() override {
    if (!InBackground()) EnterRawMode();
  }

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
  // A console descriptor that was closed at the start (zem job <&- >&-)
  // would be the next file opened, and console lines would go into the page:
  // each one that is closed gets the null device.
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    gClosedAtStart[descriptor] = true;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != descriptor) {
      ::dup2(null, descriptor);
      ::close(null);
    }
  }
  // A console whose reader has gone (zem job | head) must not end the
  // conversion: console writes then simply fail. Whether the process was
  // started with the signal ignored decides how the option mode ends there.
  gPipeSignalIgnoredAtStart = ::signal(SIGPIPE, SIG_IGN) == SIG_IGN;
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

bool IsNativeSeparator(char byte) {
  return byte == '/';
}

std::unique_ptr<services::InputFile> StandardInput() {
  struct stat info {};
  if (gClosedAtStart[STDIN_FILENO]) {
    errno = EBADF;
    return nullptr;
  }
  if (::fstat(STDIN_FILENO, &info) != 0) return nullptr;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::make_unique<StandardInputFile>(info);
}

std::unique_ptr<services::OutputFile> StandardOutput() {
  struct stat info {};
  if (gClosedAtStart[STDOUT_FILENO]) {
    errno = EBADF;
    return nullptr;
  }
  if (::fstat(STDOUT_FILENO, &info) != 0) return nullptr;
  return std::make_unique<StandardOutputFile>();
}

std::optional<FileIdentity> StandardOutputIdentity() {
  struct stat info {};
  if (gClosedAtStart[STDOUT_FILENO] || ::fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return IdentityFrom(info);
}

std::string_view LineEnd() {
  return "\n";
}

void WriteErrorLine(std::string_view line) {
  std::string ended(line);
  ended += LineEnd();
  [[maybe_unused]] const bool ignored = WriteAll(STDERR_FILENO, ended.data(), ended.size());
}

void EndIfReaderIsGone() {
  if (errno != EPIPE || gPipeSignalIgnoredAtStart) return;
  RemovePendingPages();
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t signals;
  ::sigemptyset(&signals);
  ::sigaddset(&signals, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);  // not reached: the signal ends the process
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

bool LastErrorIsShortage() {
  return errno == EMFILE || errno == ENFILE || errno == ENOMEM;
}

PathKind KindOf(const std::string& name) {
  struct stat info {};
  if (name.empty() || ::stat(name.c_str(), &info) != 0) return PathKind::Missing;
  return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Other;
}

EntryKind EntryKindOf(const std::string& name) {
  struct stat info {};
  if (name.empty() || HoldsNul(name) || ::lstat(name.c_str(), &info) != 0)
    return EntryKind::Missing;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

bool MakeDirectory(const std::string& name) {
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  if (::mkdir(name.c_str(), 0777) == 0) return true;
  const int reason = errno;
  if (reason == EEXIST && KindOf(name) == PathKind::Directory) return true;
  errno = reason == EEXIST ? ENOTDIR : reason;
  return false;
}

void HoldEndingSignalsInThisThread() {
  tSentSignalsHeldForLife = true;
  const sigset_t held = SentSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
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

std::size_t FreeDescriptors(std::size_t wanted) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  std::size_t free = 0;
  for (rlim_t descriptor = 0; descriptor < limit.rlim_cur && free < wanted; ++descriptor) {
    if (descriptor > INT_MAX) return wanted;
    if (::fcntl(static_cast<int>(descriptor), F_GETFD) < 0 && errno == EBADF) ++free;
  }
  return free;
}

services::FileSystem& NativeFileSystem() {
  static PosixFileSystem fileSystem(true);
  return fileSystem;
}

services::FileSystem& CommandLineFileSystem() {
  static PosixFileSystem fileSystem(false);
  return fileSystem;
}

services::ConsoleDevice& NativeConsole() {
  static PosixConsole console;
  return console;
}

}  // namespace zem::platform
