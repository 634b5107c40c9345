// The file system as the text file channels see it. The program runs on the
// native one of the platform layer; tests and the fuzzer run the same channel
// code on an in-memory one, so the line rules can be checked without a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zem::services {

// What identifies a file independently of the name used to reach it (device
// and inode on POSIX, volume and file index on Windows).
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Index = 0;
  // A regular file on a disk, as opposed to a device, a pipe or a terminal.
  bool Regular = true;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Why an operation on the file system failed, in the system's own words
// ("No such file or directory"), taken right when it failed.
struct FailureReason {
  std::string Text;
  // For want of descriptors, handles or memory: the operation may well
  // succeed once others let go of theirs.
  bool Shortage = false;
};

// What a name names now; Missing also when it cannot be examined.
enum class PathKind { Missing = 0, Directory = 1, Other = 2 };

class InputFile {
 public:
  // Size() of a file that is not a regular file (a pipe, a device): it has no
  // size at open and is read until its data ends.
  static constexpr std::int64_t kNoSize = -1;
  // Size() when the size of a regular file could not be measured.
  static constexpr std::int64_t kUnmeasurable = -2;

  virtual ~InputFile() = default;
  virtual std::int64_t Size() const = 0;
  // Reads up to `capacity` bytes into `buffer`: the count read, 0 at the end
  // of the data, -1 on a read error.
  virtual std::ptrdiff_t Read(char* buffer, std::size_t capacity) = 0;
  virtual std::optional<FileIdentity> Identity() const = 0;
  // True when the size or the modification time of a regular file is no
  // longer what it was at open: it was written to while it was read, so the
  // bytes read may mix old and new content.
  virtual bool ChangedSinceOpen() const { return false; }
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all `count` bytes, or reports false.
  virtual bool Write(const char* bytes, std::size_t count) = 0;
  // Closes the file and puts it in place under its name; false when data was
  // lost (a write failed, or the system reports it at close) or it could not
  // be put in place: then whatever the name held before is left as it was,
  // where the file system can promise that (see OpenOutput).
  virtual bool Close() = 0;
  // Gives up the file: nothing written replaces what the name held before.
  virtual void Discard() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading; nullptr when it cannot be opened
  // (missing, a directory, access denied, an empty name).
  virtual std::unique_ptr<InputFile> OpenInput(const std::string& name) = 0;
  // Opens a file to be written under the name, and to replace what the name
  // holds only when it is closed whole; nullptr on failure. A file system
  // that cannot write aside (a device, a pipe, a directory that takes no new
  // file) writes in place, emptying what was there.
  virtual std::unique_ptr<OutputFile> OpenOutput(const std::string& name) = 0;
  // Creates the file under the name and writes it there, when the name names
  // nothing yet; nullptr when it names anything (or on any failure), and
  // then OpenOutput is the way. What was made is removed again unless it is
  // closed whole. Callers that check a page against the files it must not
  // replace may skip the checks for a file made here: it did not exist.
  virtual std::unique_ptr<OutputFile> CreateNewOutput(const std::string& name) {
    static_cast<void>(name);
    return nullptr;
  }
  // The identity of the named file, when it exists.
  virtual std::optional<FileIdentity> IdentityOf(const std::string& name) = 0;
  // What the name names now. A file system of files alone (the default)
  // knows no folders: a name it can identify is a file.
  virtual PathKind KindOf(const std::string& name) {
    return IdentityOf(name) ? PathKind::Other : PathKind::Missing;
  }
  // Makes the folder (not its parents); true when the name is a folder
  // afterwards, whether it was made or was there already. A file system of
  // files alone (the default) makes none.
  virtual bool MakeDirectory(const std::string& name) {
    static_cast<void>(name);
    return false;
  }
  // Why the last call of this thread that failed, on this file system or on
  // a file it opened, failed. Asked right after the failure, before any
  // other call of the thread on the file system or its files.
  virtual FailureReason LastFailure() const = 0;
};

}  // namespace zem::services
