// The Windows side of the platform layer: files through CreateFileW, ReadFile
// and WriteFile, the console through its input events and its screen buffer.
//
// File names. The converter hands over names as bytes (from the command line,
// a job file, a typed answer or the standard input); Windows wants UTF-16.
// Bytes that form valid UTF-8 are read as UTF-8: typed answers are stored as
// UTF-8 (below), the command line is turned into UTF-8, and today's editors
// save job files in it. Any other bytes are read in the console's code page
// (GetConsoleCP), the one in which cmd's echo and redirections write, or in
// the ANSI code page when the process has no console or the console's code
// page is UTF-8 itself. Slash and backslash both separate directories.
//
// Typed characters. The console gives each key's character in UTF-16; the
// line editor stores it as UTF-8, so that any character can be typed and a
// typed file name always reaches the file it names. The echo draws the answer
// in the screen buffer from its UTF-16 form, one cell per character.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>
// windows.h makes WriteConsole a macro, which would rename the console
// interface's own WriteConsole in this file only.
#undef WriteConsole

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/console_key_events.h"
#include "services/platform/pending_pages.h"
#include "services/platform/platform.h"

namespace zem::platform {

namespace {

using services::FileIdentity;

constexpr DWORD kPollSliceMs = 50;
// Bytes per WriteFile call: console handles refuse very large writes.
constexpr std::size_t kWriteSlice = 32 * 1024;

std::wstring Widened(std::string_view bytes, UINT codePage, DWORD flags) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

UINT FallbackCodePage() {
  const UINT console = ::GetConsoleCP();
  return console == 0 || console == CP_UTF8 ? CP_ACP : console;
}

// The UTF-16 form of a name given as bytes (see the top of this file), with
// every slash turned into a backslash. Empty when the name cannot name a
// file: empty, or holding a NUL byte.
std::wstring NativeName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return {};
  std::wstring wide = Widened(name, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty()) wide = Widened(name, FallbackCodePage(), 0);
  for (wchar_t& unit : wide) {
    if (unit == L'/') unit = L'\\';
  }
  return wide;
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0};
}

// The size and the last write time of a file on a disk, to tell whether it
// was written to while it was read.
struct WriteStamp {
  DWORD SizeHigh = 0;
  DWORD SizeLow = 0;
  FILETIME LastWrite{};
  bool operator==(const WriteStamp& other) const {
    return SizeHigh == other.SizeHigh && SizeLow == other.SizeLow &&
           LastWrite.dwLowDateTime == other.LastWrite.dwLowDateTime &&
           LastWrite.dwHighDateTime == other.LastWrite.dwHighDateTime;
  }
};

WriteStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return WriteStamp{info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime};
}

bool WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  while (count > 0) {
    const DWORD slice = static_cast<DWORD>(std::min(count, kWriteSlice));
    DWORD put = 0;
    if (::WriteFile(handle, bytes, slice, &put, nullptr) == 0 || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

// ReadFile with the ends of a pipe's data counted as the end, not an error.
std::ptrdiff_t ReadSome(HANDLE handle, char* buffer, std::size_t capacity) {
  const DWORD slice = static_cast<DWORD>(std::min<std::size_t>(capacity, 1U << 30));
  DWORD got = 0;
  if (::ReadFile(handle, buffer, slice, &got, nullptr) != 0)
    return static_cast<std::ptrdiff_t>(got);
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  return -1;
}

class Win32InputFile final : public services::InputFile {
 public:
  Win32InputFile(HANDLE handle, std::int64_t size, std::optional<FileIdentity> identity,
                 std::optional<WriteStamp> stamp)
      : handle_(handle), size_(size), identity_(identity), stamp_(stamp) {}
  ~Win32InputFile() override { ::CloseHandle(handle_); }
  Win32InputFile(const Win32InputFile&) = delete;
  Win32InputFile& operator=(const Win32InputFile&) = delete;

  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    return ReadSome(handle_, buffer, capacity);
  }
  std::optional<FileIdentity> Identity() const override { return identity_; }
  bool ChangedSinceOpen() const override {
    if (!stamp_) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(handle_, &info) == 0 || !(StampOf(info) == *stamp_);
  }

 private:
  HANDLE handle_;
  std::int64_t size_;
  std::optional<FileIdentity> identity_;
  std::optional<WriteStamp> stamp_;
};

// The pages being written, for the console control handler (which runs on a
// thread of its own, while the others go on) to remove when the process is
// ended: a new file beside the page (Aside), removed by its name, which is
// this run's own; or a page that did not exist and is written under its own
// name, removed through its handle, so that only the file this run made goes,
// whatever the name names by then.
struct PendingFile {
  const wchar_t* Name = nullptr;
  HANDLE Handle = INVALID_HANDLE_VALUE;
  bool Aside = true;
};
PendingPages<PendingFile> gPendingPages;

// Marks the file to be deleted when its last handle closes: this file, not
// whatever its name names.
void DeleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

void RemovePendingPages() {
  gPendingPages.End(
      [](const PendingFile& page) {
        if (page.Aside) {
          ::DeleteFileW(page.Name);
        } else {
          // The handle stays open (its writer may still be writing through
          // it); the process's end closes it, and the file goes then.
          DeleteThroughHandle(page.Handle);
        }
      },
      [] { ::Sleep(1); });
}

void GuardConsoleEnd();

// A copy of the name that outlives its page when the ending takes the page.
std::unique_ptr<wchar_t[]> LastingName(const std::wstring& name) {
  std::unique_ptr<wchar_t[]> copy(new wchar_t[name.size() + 1]);
  std::copy(name.c_str(), name.c_str() + name.size() + 1, copy.get());
  return copy;
}

// A page that does not exist yet is created under its own name (CREATE_NEW)
// and written there; on a failure or an ending it is deleted through its
// handle. A page on a disk is written to a new file beside it, which replaces
// the page (MoveFileExW) only once the whole page was written and closed
// without error; till then the old page stays as it was. Other pages
// (devices, pipes, and a page whose directory takes no new file) are written
// in place.
class Win32OutputFile final : public services::OutputFile {
 public:
  // Written in place, nothing to settle.
  explicit Win32OutputFile(HANDLE handle) : handle_(handle) {}
  // A pending page in `slot`, named `pending`: written aside and moved to
  // `finalName`, or, with `finalName` empty, made under its own name.
  Win32OutputFile(HANDLE handle, PendingPages<PendingFile>::Slot* slot,
                  std::unique_ptr<wchar_t[]> pending, std::wstring finalName)
      : handle_(handle),
        slot_(slot),
        pending_(std::move(pending)),
        finalName_(std::move(finalName)) {}
  ~Win32OutputFile() override { Discard(); }
  Win32OutputFile(const Win32OutputFile&) = delete;
  Win32OutputFile& operator=(const Win32OutputFile&) = delete;

  bool Write(const char* bytes, std::size_t count) override {
    if (!WriteAll(handle_, bytes, count)) failed_ = true;
    return !failed_;
  }
  bool Close() override {
    if (slot_ == nullptr) {
      const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
      return handle != INVALID_HANDLE_VALUE && ::CloseHandle(handle) != 0 && !failed_;
    }
    if (failed_) {
      Discard();
      return false;
    }
    if (!BeginSettling()) return false;
    bool settled = ::CloseHandle(handle_) != 0;
    if (!finalName_.empty()) {
      settled = settled &&
                ::MoveFileExW(pending_.get(), finalName_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
      if (!settled) ::DeleteFileW(pending_.get());
    }
    Settled();
    return settled;
  }
  void Discard() override {
    if (slot_ == nullptr) {
      if (handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
      return;
    }
    if (!BeginSettling()) return;
    if (finalName_.empty()) DeleteThroughHandle(handle_);
    ::CloseHandle(handle_);
    if (!finalName_.empty()) ::DeleteFileW(pending_.get());
    Settled();
  }

 private:
  // Takes the page back from its slot; false when the ending took it first:
  // its handler may still use the name and the handle.
  bool BeginSettling() {
    PendingPages<PendingFile>::Slot* slot = std::exchange(slot_, nullptr);
    if (gPendingPages.BeginSettling(*slot)) {
      settling_ = slot;
      return true;
    }
    [[maybe_unused]] wchar_t* forsaken = pending_.release();
    handle_ = INVALID_HANDLE_VALUE;
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return false;
  }
  void Settled() {
    gPendingPages.Settled(*settling_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  HANDLE handle_;
  PendingPages<PendingFile>::Slot* slot_ = nullptr;
  PendingPages<PendingFile>::Slot* settling_ = nullptr;
  std::unique_ptr<wchar_t[]> pending_;
  std::wstring finalName_;
  bool failed_ = false;
};

// Others may read and write the files zem has open, as on POSIX.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Claims a slot for a pending page about to be created; nullptr, with the
// last error telling why, when none can be had.
PendingPages<PendingFile>::Slot* ClaimPendingSlot() {
  GuardConsoleEnd();
  PendingPages<PendingFile>::Slot* slot = gPendingPages.Claim();
  if (slot == nullptr)
    ::SetLastError(gPendingPages.Ending() ? ERROR_OPERATION_ABORTED : ERROR_BUSY);
  return slot;
}

// Creates the page under its own name when the name names nothing yet
// (CREATE_NEW), registered as a pending page; nullptr otherwise, with the
// last error telling why. Others may replace it meanwhile (FILE_SHARE_DELETE),
// as they may replace any page.
std::unique_ptr<Win32OutputFile> CreatePageInPlace(const std::wstring& page) {
  std::unique_ptr<wchar_t[]> name = LastingName(page);
  PendingPages<PendingFile>::Slot* slot = ClaimPendingSlot();
  if (slot == nullptr) return nullptr;
  const HANDLE handle =
      ::CreateFileW(page.c_str(), GENERIC_WRITE | DELETE, kShareReadWrite | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = ::GetLastError();
    gPendingPages.Abandon(*slot);
    ::SetLastError(reason);
    return nullptr;
  }
  gPendingPages.Publish(*slot, PendingFile{name.get(), handle, false});
  return std::make_unique<Win32OutputFile>(handle, slot, std::move(name), std::wstring());
}

// Creates the new page beside `page` under a name no other run takes
// (CREATE_NEW), registered as a pending page; nullptr on failure, with
// GetLastError telling why.
std::unique_ptr<Win32OutputFile> CreatePendingPage(const std::wstring& page) {
  const std::size_t separator = page.find_last_of(L"\\:");
  const std::wstring directory =
      separator == std::wstring::npos ? std::wstring() : page.substr(0, separator + 1);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = directory + L".zem-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(counter.fetch_add(1)) + L".tmp";
    std::unique_ptr<wchar_t[]> pending = LastingName(name);
    PendingPages<PendingFile>::Slot* slot = ClaimPendingSlot();
    if (slot == nullptr) return nullptr;
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, kShareReadWrite, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      gPendingPages.Publish(*slot, PendingFile{pending.get(), handle, true});
      return std::make_unique<Win32OutputFile>(handle, slot, std::move(pending), page);
    }
    const DWORD reason = ::GetLastError();
    gPendingPages.Abandon(*slot);
    ::SetLastError(reason);
    if (reason != ERROR_FILE_EXISTS) return nullptr;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return nullptr;
}

// A name that no file can have (empty, holding a NUL byte, or bytes that
// form no name): the failure's reason is set as a failed system call sets it.
std::nullptr_t Unusable() {
  ::SetLastError(ERROR_INVALID_NAME);
  return nullptr;
}

class Win32FileSystem final : public services::FileSystem {
 public:
  std::unique_ptr<services::InputFile> OpenInput(const std::string& name) override {
    const std::wstring native = NativeName(name);
    if (native.empty()) return Unusable();
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    // Others may delete or replace it meanwhile, as a page is replaced.
    const HANDLE handle =
        ::CreateFileW(native.c_str(), GENERIC_READ, kShareReadWrite | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    std::optional<FileIdentity> identity;  // known for files on a disk only
    std::optional<WriteStamp> stamp;
    std::int64_t size = services::InputFile::kNoSize;
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (::GetFileInformationByHandle(handle, &info) != 0) {
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          ::CloseHandle(handle);
          ::SetLastError(
              ERROR_ACCESS_DENIED);  // what the system says to a directory opened as a file
          return nullptr;
        }
        identity = IdentityFrom(info);
        stamp = StampOf(info);
      }
      LARGE_INTEGER measured{};
      size = ::GetFileSizeEx(handle, &measured) != 0 ? measured.QuadPart
                                                     : services::InputFile::kUnmeasurable;
    }
    return std::make_unique<Win32InputFile>(handle, size, identity, stamp);
  }

  std::unique_ptr<services::OutputFile> CreateNewOutput(const std::string& name) override {
    const std::wstring native = NativeName(name);
    if (native.empty()) return Unusable();
    return CreatePageInPlace(native);
  }

  std::unique_ptr<services::OutputFile> OpenOutput(const std::string& name) override {
    const std::wstring native = NativeName(name);
    if (native.empty()) return Unusable();
    // The common case first: a page that does not exist yet, made in place.
    // Whatever else the name names, or whatever failed, takes the way below.
    if (std::unique_ptr<Win32OutputFile> made = CreatePageInPlace(native)) return made;
    // What the name holds now: a file on a disk (or nothing) is written aside.
    bool exists = false;
    bool aside = false;
    const HANDLE existing =
        ::CreateFileW(native.c_str(), 0, kShareReadWrite | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
      exists = true;
      BY_HANDLE_FILE_INFORMATION info{};
      const bool disk = ::GetFileType(existing) == FILE_TYPE_DISK;
      const bool directory = disk && ::GetFileInformationByHandle(existing, &info) != 0 &&
                             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      ::CloseHandle(existing);
      if (directory) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      aside = disk;
    } else {
      aside = ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    if (aside) {
      if (std::unique_ptr<Win32OutputFile> pending = CreatePendingPage(native)) return pending;
      // Only a directory that refuses a new file is worth the page written
      // in place; on any other failure the old page is better kept.
      if (!exists || ::GetLastError() != ERROR_ACCESS_DENIED) return nullptr;
    }
    const HANDLE handle = ::CreateFileW(native.c_str(), GENERIC_WRITE, kShareReadWrite, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32OutputFile>(handle);
  }

  std::optional<FileIdentity> IdentityOf(const std::string& name) override {
    const std::wstring native = NativeName(name);
    if (native.empty()) return std::nullopt;
    // No access asked for: this only looks at the file, whoever has it open.
    const HANDLE handle =
        ::CreateFileW(native.c_str(), 0, kShareReadWrite | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    FileIdentity identity = IdentityFrom(info);
    identity.Regular = identity.Regular && disk;
    return identity;
  }

  PathKind KindOf(const std::string& name) override { return platform::KindOf(name); }
  bool MakeDirectory(const std::string& name) override { return platform::MakeDirectory(name); }
  // The reason is the thread's last error, which every failing call above
  // leaves set to its own cause.
  services::FailureReason LastFailure() const override {
    const bool shortage = LastErrorIsShortage();
    return {LastErrorText(), shortage};
  }
};

// ---- The console --------------------------------------------------------
//
// Keys are read as input events, so the console's own line editing is not in
// the way; the mode is changed for that only while zem runs, and the mode
// found at the start is put back on every way out: a normal end (atexit) and
// the end by Ctrl+C, Ctrl+Break or a closed console window (the control
// handler, which then lets the default handling end the process). Ctrl+C
// stays a signal (ENABLE_PROCESSED_INPUT), never a key. The handler runs on
// a thread of its own, hence these globals.

HANDLE gInput = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;
volatile LONG gModeChanged = 0;

void RestoreConsoleMode() {
  if (::InterlockedExchange(&gModeChanged, 0) != 0) ::SetConsoleMode(gInput, gSavedMode);
}

BOOL WINAPI OnConsoleControl(DWORD) {
  RestoreConsoleMode();
  RemovePendingPages();
  return FALSE;  // on to the default handling, which ends the process
}

void GuardConsoleEnd() {
  // Once, whichever of the threads that write pages comes first.
  [[maybe_unused]] static const bool guarded = [] {
    std::atexit(RestoreConsoleMode);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return true;
  }();
}

void EnterKeyMode() {
  if (gModeChanged != 0) return;
  GuardConsoleEnd();
  gInput = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(gInput, &mode) == 0) return;
  gSavedMode = mode;
  // Escape sequences instead of key events, mouse and window events: none of
  // them is a key press.
  mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                              ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  mode |= ENABLE_PROCESSED_INPUT;
  if (::SetConsoleMode(gInput, mode) != 0) ::InterlockedExchange(&gModeChanged, 1);
}

// Screen cells counted from the start of the screen buffer, row by row.
struct Cells {
  static long long Of(COORD place, SHORT width) {
    return static_cast<long long>(place.Y) * width + place.X;
  }
  static COORD At(long long linear, SHORT width) {
    return COORD{static_cast<SHORT>(linear % width), static_cast<SHORT>(linear / width)};
  }
};

std::size_t CharacterCount(std::wstring_view wide) {
  std::size_t count = 0;
  for (const wchar_t unit : wide) {
    if (unit < 0xDC00 || unit >= 0xE000) ++count;  // a low surrogate shares its cell
  }
  return count;
}

// Writes `text` into the screen buffer from cell `first` on, without moving
// the cursor, one row at a time: some consoles (wine's among them) redraw
// only the columns between the first and the last cell of a write that spans
// rows.
void DrawCells(HANDLE output, std::wstring_view text, long long first, SHORT width) {
  std::size_t begin = 0;
  long long cell = first;
  while (begin < text.size()) {
    std::size_t end = begin;
    for (long long room = width - cell % width; end < text.size() && room > 0; --room) {
      ++end;
      if (end < text.size() && text[end] >= 0xDC00 && text[end] < 0xE000) ++end;
    }
    DWORD written = 0;
    ::WriteConsoleOutputCharacterW(output, text.data() + begin, static_cast<DWORD>(end - begin),
                                   Cells::At(cell, width), &written);
    cell += CharacterCount(text.substr(begin, end - begin));
    begin = end;
  }
}

class Win32Console final : public services::ConsoleDevice {
 public:
  bool WriteConsole(std::string_view bytes) override {
    return WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size());
  }

  std::optional<FileIdentity> OutputIdentity() override {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (output == nullptr || output == INVALID_HANDLE_VALUE ||
        ::GetFileType(output) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(output, &info) == 0) {
      return std::nullopt;
    }
    return IdentityFrom(info);
  }

  bool OutputIsTerminal() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }

  bool InputIsInteractive() override {
    if (interactive_ < 0) {
      DWORD mode = 0;
      interactive_ = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 ? 1 : 0;
    }
    return interactive_ == 1;
  }

  std::ptrdiff_t ReadInput(char* buffer, std::size_t capacity) override {
    return ReadSome(::GetStdHandle(STD_INPUT_HANDLE), buffer, capacity);
  }

  // The console takes keys as events from the start of the run, so that
  // nothing typed early is echoed by the console's own line input.
  void HoldKeys() override { EnterKeyMode(); }

  // Polls the console's input for events: keys pressed at any time, during
  // the conversion too, wait there in order until they are taken.
  services::Key ReadKey() override {
    if (repeats_ > 0) {
      --repeats_;
      return repeated_;
    }
    EnterKeyMode();
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
      const DWORD waited = ::WaitForSingleObject(input, kPollSliceMs);
      if (waited == WAIT_FAILED) return services::Key{services::KeyKind::InputClosed, {}};
      INPUT_RECORD record{};
      DWORD count = 0;
      if (::PeekConsoleInputW(input, &record, 1, &count) == 0) {
        return services::Key{services::KeyKind::InputClosed, {}};
      }
      if (count == 0) continue;
      if (::ReadConsoleInputW(input, &record, 1, &count) == 0) {
        return services::Key{services::KeyKind::InputClosed, {}};
      }
      if (count == 0 || record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
      const std::optional<services::Key> key =
          decoder_.Decode(ConsoleKeyEvent{event.bKeyDown != 0, event.wVirtualKeyCode,
                                          static_cast<char16_t>(event.uChar.UnicodeChar)});
      if (!key) continue;
      // A key held down may come as one event that counts its repeats.
      if (event.bKeyDown != 0 && event.wRepeatCount > 1) {
        repeated_ = *key;
        repeats_ = event.wRepeatCount - 1;
      }
      return *key;
    }
  }

  bool UsesUtf8() override { return true; }

  void BeginEcho() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    echoShown_ = ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0 &&
                 info.dwSize.X > 0;
    if (!echoShown_) return;
    echoStart_ = Cells::Of(info.dwCursorPosition, info.dwSize.X);
    echoDrawn_ = 0;
  }

  // Draws the whole answer into the screen buffer from where it starts,
  // wrapping at the buffer's width; cells of a longer earlier answer are
  // blanked. When the answer (with the cursor after it) runs past the
  // buffer's last row, the buffer is scrolled first by line feeds at its
  // bottom, as the console scrolls for any output.
  void ShowEcho(std::string_view answer, std::size_t cursor) override {
    if (!echoShown_) return;
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(output, &info) == 0 || info.dwSize.X <= 0) return;
    const SHORT width = info.dwSize.X;
    const long long bufferCells = static_cast<long long>(width) * info.dwSize.Y;
    const std::wstring wide = Widened(answer, CP_UTF8, 0);
    const auto total = static_cast<long long>(CharacterCount(wide));
    const long long past = echoStart_ + std::max<long long>(total, echoDrawn_) + 1;
    if (past > bufferCells) {
      const long long rows =
          std::min<long long>((past - bufferCells + width - 1) / width, info.dwSize.Y);
      ::SetConsoleCursorPosition(output, COORD{0, static_cast<SHORT>(info.dwSize.Y - 1)});
      const std::wstring feeds(static_cast<std::size_t>(rows), L'\n');
      DWORD written = 0;
      ::WriteConsoleW(output, feeds.data(), static_cast<DWORD>(feeds.size()), &written, nullptr);
      echoStart_ = std::max<long long>(0, echoStart_ - rows * width);
    }
    std::wstring cells = wide;
    if (echoDrawn_ > total) cells.append(static_cast<std::size_t>(echoDrawn_ - total), L' ');
    DrawCells(output, cells, echoStart_, width);
    echoDrawn_ = total;
    const std::wstring before = Widened(answer.substr(0, cursor), CP_UTF8, 0);
    const long long place =
        std::min(echoStart_ + static_cast<long long>(CharacterCount(before)), bufferCells - 1);
    ::SetConsoleCursorPosition(output, Cells::At(place, width));
  }

 private:
  int interactive_ = -1;
  ConsoleKeyDecoder decoder_;
  services::Key repeated_;
  int repeats_ = 0;
  bool echoShown_ = false;
  long long echoStart_ = 0;
  long long echoDrawn_ = 0;
};

}  // namespace

void PrepareProcess() {
  // A name on an empty drive must fail like any other, not stop the program
  // with a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> ProgramArguments(int, char**) {
  // The narrow arguments the runtime prepares are in the ANSI code page,
  // which cannot hold every name; the wide command line can.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int index = 1; index < count; ++index) arguments.push_back(Utf8Of(wide[index]));
  ::LocalFree(static_cast<HLOCAL>(wide));
  return arguments;
}

std::string ProgramFilePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return Utf8Of(path);
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

void ChangeWorkingDirectory(const std::string& directory) {
  std::wstring native = NativeName(directory);
  if (native.empty()) return;
  // "C:" alone would mean the current directory of drive C, not its root.
  if (native.size() == 2 && native[1] == L':') native += L'\\';
  ::SetCurrentDirectoryW(native.c_str());
}

namespace {

// The standard streams as files: read and written through their handles,
// which the process keeps, so nothing here closes them.
class StandardInputFile final : public services::InputFile {
 public:
  StandardInputFile(HANDLE handle, std::int64_t size, std::optional<FileIdentity> identity)
      : handle_(handle), size_(size), identity_(identity) {}
  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    return ReadSome(handle_, buffer, capacity);
  }
  std::optional<FileIdentity> Identity() const override { return identity_; }

 private:
  HANDLE handle_;
  std::int64_t size_;
  std::optional<FileIdentity> identity_;
};

class StandardOutputFile final : public services::OutputFile {
 public:
  explicit StandardOutputFile(HANDLE handle) : handle_(handle) {}
  bool Write(const char* bytes, std::size_t count) override {
    return WriteAll(handle_, bytes, count);
  }
  bool Close() override { return true; }
  // What reached the standard output cannot be taken back.
  void Discard() override {}

 private:
  HANDLE handle_;
};

bool IsOpenHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The identity of a handle's file, for files on a disk only.
std::optional<FileIdentity> DiskIdentity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || ::GetFileInformationByHandle(handle, &info) == 0)
    return std::nullopt;
  return IdentityFrom(info);
}

}  // namespace

bool IsNativeSeparator(char byte) {
  return IsPathSeparator(byte);
}

std::unique_ptr<services::InputFile> StandardInput() {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!IsOpenHandle(handle)) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::int64_t size = services::InputFile::kNoSize;
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    LARGE_INTEGER measured{};
    size = ::GetFileSizeEx(handle, &measured) != 0 ? measured.QuadPart
                                                   : services::InputFile::kUnmeasurable;
  }
  return std::make_unique<StandardInputFile>(handle, size, DiskIdentity(handle));
}

std::unique_ptr<services::OutputFile> StandardOutput() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsOpenHandle(handle)) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::make_unique<StandardOutputFile>(handle);
}

std::optional<FileIdentity> StandardOutputIdentity() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return IsOpenHandle(handle) ? DiskIdentity(handle) : std::nullopt;
}

std::string_view LineEnd() {
  return "\r\n";
}

void WriteErrorLine(std::string_view line) {
  std::string ended(line);
  ended += LineEnd();
  WriteAll(::GetStdHandle(STD_ERROR_HANDLE), ended.data(), ended.size());
}

void EndIfReaderIsGone() {
  // The reader's end closed ("The pipe is being closed", as Windows says to
  // an anonymous pipe's writer), or gone with its process.
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_DATA && error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED)
    return;
  // Windows has no SIGPIPE: the status is the one a POSIX shell shows for a
  // process that signal ended (128 + 13), which ported scripts test for.
  ::ExitProcess(141);
}

bool ErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string LastErrorText() {
  const DWORD error = ::GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length == 0 ? std::string() : Utf8Of(std::wstring_view(text, length));
  if (text != nullptr) ::LocalFree(static_cast<HLOCAL>(text));
  // The system's texts end with a full stop and a line end.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  return words.empty() ? "error " + std::to_string(error) : words;
}

bool LastErrorIsShortage() {
  switch (::GetLastError()) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return true;
    default:
      return false;
  }
}

PathKind KindOf(const std::string& name) {
  const std::wstring native = NativeName(name);
  if (native.empty()) return PathKind::Missing;
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Other;
}

EntryKind EntryKindOf(const std::string& name) {
  const std::wstring native = NativeName(name);
  if (native.empty()) return EntryKind::Missing;
  // Without FILE_FLAG_OPEN_REPARSE_POINT a link (a symbolic link, a
  // junction) would be followed to what it names.
  const HANDLE handle =
      ::CreateFileW(native.c_str(), 0, kShareReadWrite | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return EntryKind::Missing;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!disk || !known) return EntryKind::Other;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Link;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  return EntryKind::RegularFile;
}

bool MakeDirectory(const std::string& name) {
  const std::wstring native = NativeName(name);
  if (native.empty()) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (::CreateDirectoryW(native.c_str(), nullptr) != 0) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS && KindOf(name) == PathKind::Directory) return true;
  ::SetLastError(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
  return false;
}

// The console's Ctrl+C is handled on a thread of its own, which waits for
// the pages in between (see pending_pages.h): nothing to hold back here.
void HoldEndingSignalsInThisThread() {}

unsigned ProcessorCount() {
  const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? static_cast<unsigned>(count) : 1U;
}

std::size_t FreeDescriptors(std::size_t wanted) {
  // Handles have no limit of their own short of memory.
  return wanted;
}

services::FileSystem& NativeFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}

// Both separators serve on Windows, in a job file as on a command line.
services::FileSystem& CommandLineFileSystem() {
  return NativeFileSystem();
}

services::ConsoleDevice& NativeConsole() {
  static Win32Console console;
  return console;
}

}  // namespace zem::platform
