// In-memory stand-ins for the file system and the console, so that the
// channels, the dialogue and the conversion run without a disk or a terminal.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "services/console_device.h"
#include "services/file_system.h"

namespace zem::testing {

class MemoryFileSystem final : public services::FileSystem {
 public:
  // Stores a file; `regular` false makes it a source without a size (a pipe).
  void Put(const std::string& name, std::string bytes, bool regular = true);
  // The bytes of a stored file; empty when there is none.
  std::string Contents(const std::string& name) const;
  bool Exists(const std::string& name) const { return files_.count(name) != 0; }
  // Makes reads of the named file fail after `bytes` bytes.
  void FailReadsAfter(const std::string& name, std::size_t bytes);
  // Makes writes to the named file fail once it holds `bytes` bytes.
  void FailWritesAfter(const std::string& name, std::size_t bytes);
  // Changes a stored file in place, as another program writing to it would:
  // inputs open on it read the new bytes from where they are.
  void Rewrite(const std::string& name, std::string bytes);
  // A folder, as MakeDirectory makes one.
  void PutDirectory(const std::string& name) { directories_.insert(name); }

  // Write calls that outputs have received, in all.
  std::size_t WriteCalls = 0;
  // What every failure of this file system and its files gives as its
  // reason (LastFailure), so that a test can tell it from any other text.
  services::FailureReason Reason{"the memory file failed", false};

  std::unique_ptr<services::InputFile> OpenInput(const std::string& name) override;
  // Outputs collect their bytes aside and replace the named file (as a new
  // file, with a new identity) only when closed after every write succeeded.
  std::unique_ptr<services::OutputFile> OpenOutput(const std::string& name) override;
  std::optional<services::FileIdentity> IdentityOf(const std::string& name) override;
  services::PathKind KindOf(const std::string& name) override;
  // Fails where a file has the name.
  bool MakeDirectory(const std::string& name) override;
  // Reason, as it was at the last failure; meant for one thread.
  services::FailureReason LastFailure() const override { return lastFailure_; }

  struct File {
    std::string Bytes;
    bool Regular = true;
    std::uint64_t Index = 0;
    std::size_t ReadLimit = std::string::npos;
    std::size_t WriteLimit = std::string::npos;
    std::uint64_t Version = 0;  // counts the changes in place, like a modification time
  };

 private:
  friend class MemoryInput;
  friend class MemoryOutput;
  // Every failure returns through here.
  template <typename Result>
  Result Failed(Result result) {
    lastFailure_ = Reason;
    return result;
  }
  std::map<std::string, std::shared_ptr<File>> files_;
  std::set<std::string> directories_;
  services::FailureReason lastFailure_;
  std::uint64_t nextIndex_ = 1;
};

// A console whose keys, standard input and screen are strings.
class FakeConsole final : public services::ConsoleDevice {
 public:
  bool Interactive = false;
  bool Utf8 = false;
  std::string Written;             // every byte written to the console
  std::string StandardInput;       // the stream form of the input
  std::deque<services::Key> Keys;  // key presses still to come
  int KeysRead = 0;
  int EchoCount = 0;
  std::string LastEcho;
  std::size_t LastEchoCursor = 0;

  bool WriteConsole(std::string_view bytes) override {
    Written.append(bytes);
    return true;
  }
  bool InputIsInteractive() override { return Interactive; }
  std::ptrdiff_t ReadInput(char* buffer, std::size_t capacity) override;
  services::Key ReadKey() override;
  bool UsesUtf8() override { return Utf8; }
  void BeginEcho() override {}
  void ShowEcho(std::string_view answer, std::size_t cursor) override {
    ++EchoCount;
    LastEcho = std::string(answer);
    LastEchoCursor = cursor;
  }

 private:
  std::size_t inputPosition_ = 0;
};

services::Key Typed(std::string_view bytes);
services::Key Press(services::KeyKind kind);

}  // namespace zem::testing
