/*
 * Serves files from byte strings held in a map, and console input from a string and a queue of
 * keys. An open input shares the stored file object, so Rewrite reaches it, while Put swaps in a
 * new object and leaves it reading the old one. An output touches the map only in Close, which
 * stores through Put. Failed opens, reads, writes and closes go through Failed, which records the
 * reason that LastFailure then returns.
 */
#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace zem::testing {

class MemoryInput final : public services::InputFile {
 public:
  // Size and version are fixed at opening, for ChangedSinceOpen to compare. They read the member
  // file_, not the moved-from parameter, so file_ must stay declared before them.
  MemoryInput(MemoryFileSystem& files, std::shared_ptr<MemoryFileSystem::File> file)
      : files_(files),
        file_(std::move(file)),
        size_(file_->Regular ? static_cast<std::int64_t>(file_->Bytes.size()) : kNoSize),
        version_(file_->Version) {}
  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    // Tested before the end of the data, so reaching the limit is an error, not an end: with 10
    // bytes and a limit of 4, a read of 8 gives 4 and the next gives -1.
    if (position_ >= file_->ReadLimit) return files_.Failed(-1);
    const std::size_t end = std::min(file_->Bytes.size(), file_->ReadLimit);
    // After a Rewrite to fewer bytes the position may lie past the end; returning here keeps the
    // unsigned subtraction below from wrapping.
    if (position_ >= end) return 0;
    const std::size_t count = std::min(capacity, end - position_);
    std::memcpy(buffer, file_->Bytes.data() + position_, count);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  std::optional<services::FileIdentity> Identity() const override {
    return services::FileIdentity{1, file_->Index, file_->Regular};
  }
  // The version catches a Rewrite of equal length. A Put under the same name goes unnoticed here,
  // since this input keeps the old object.
  bool ChangedSinceOpen() const override {
    return file_->Regular &&
           (file_->Version != version_ || static_cast<std::int64_t>(file_->Bytes.size()) != size_);
  }

 private:
  MemoryFileSystem& files_;
  std::shared_ptr<MemoryFileSystem::File> file_;
  std::int64_t size_;
  std::uint64_t version_;
  std::size_t position_ = 0;
};

class MemoryOutput final : public services::OutputFile {
 public:
  MemoryOutput(MemoryFileSystem& files, std::string name, std::size_t writeLimit)
      : files_(files), name_(std::move(name)), writeLimit_(writeLimit) {}
  bool Write(const char* bytes, std::size_t count) override {
    ++files_.WriteCalls;
    // With a limit of 5 and 3 bytes held, a write of 4 keeps 2 and fails; from then on Close fails
    // too and the stored file stays as it was.
    const std::size_t room = writeLimit_ > bytes_.size() ? writeLimit_ - bytes_.size() : 0;
    bytes_.append(bytes, std::min(count, room));
    if (count <= room) return true;
    failed_ = true;
    return files_.Failed(false);
  }
  bool Close() override {
    if (failed_) return files_.Failed(false);
    // Put builds a file with default limits, so the write limit is fetched first and restored
    // afterwards; a read limit is not carried over.
    const auto found = files_.files_.find(name_);
    const std::size_t limit =
        found == files_.files_.end() ? std::string::npos : found->second->WriteLimit;
    files_.Put(name_, std::move(bytes_));
    files_.files_.at(name_)->WriteLimit = limit;
    return true;
  }
  void Discard() override { bytes_.clear(); }

 private:
  MemoryFileSystem& files_;
  std::string name_;
  std::size_t writeLimit_;
  std::string bytes_;
  bool failed_ = false;
};

void MemoryFileSystem::Put(const std::string& name, std::string bytes, bool regular) {
  auto file = std::make_shared<File>();
  file->Bytes = std::move(bytes);
  file->Regular = regular;
  file->Index = nextIndex_++;
  files_[name] = std::move(file);
}

std::string MemoryFileSystem::Contents(const std::string& name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? std::string() : found->second->Bytes;
}

void MemoryFileSystem::FailReadsAfter(const std::string& name, std::size_t bytes) {
  files_.at(name)->ReadLimit = bytes;
}

// OpenOutput copies the limit, so it must be set before the output is opened.
void MemoryFileSystem::FailWritesAfter(const std::string& name, std::size_t bytes) {
  if (!Exists(name)) Put(name, "");
  files_.at(name)->WriteLimit = bytes;
}

void MemoryFileSystem::Rewrite(const std::string& name, std::string bytes) {
  File& file = *files_.at(name);
  file.Bytes = std::move(bytes);
  ++file.Version;
}

std::unique_ptr<services::InputFile> MemoryFileSystem::OpenInput(const std::string& name) {
  const auto found = files_.find(name);
  if (name.empty() || found == files_.end()) return Failed(std::unique_ptr<services::InputFile>());
  return std::make_unique<MemoryInput>(*this, found->second);
}

std::unique_ptr<services::OutputFile> MemoryFileSystem::OpenOutput(const std::string& name) {
  if (name.empty() || directories_.contains(name))
    return Failed(std::unique_ptr<services::OutputFile>());
  const auto found = files_.find(name);
  const std::size_t limit = found == files_.end() ? std::string::npos : found->second->WriteLimit;
  return std::make_unique<MemoryOutput>(*this, name, limit);
}

// A missing name is an ordinary answer here and leaves LastFailure unchanged.
std::optional<services::FileIdentity> MemoryFileSystem::IdentityOf(const std::string& name) {
  const auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  return services::FileIdentity{1, found->second->Index, found->second->Regular};
}

services::PathKind MemoryFileSystem::KindOf(const std::string& name) {
  if (directories_.contains(name)) return services::PathKind::Directory;
  return Exists(name) ? services::PathKind::Other : services::PathKind::Missing;
}

// Making a directory that is already there succeeds.
bool MemoryFileSystem::MakeDirectory(const std::string& name) {
  if (name.empty() || Exists(name)) return Failed(false);
  directories_.insert(name);
  return true;
}

std::ptrdiff_t FakeConsole::ReadInput(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, StandardInput.size() - inputPosition_);
  std::memcpy(buffer, StandardInput.data() + inputPosition_, count);
  inputPosition_ += count;
  return static_cast<std::ptrdiff_t>(count);
}

// An empty queue yields InputClosed instead of waiting, and that call is counted too.
services::Key FakeConsole::ReadKey() {
  ++KeysRead;
  if (Keys.empty()) return Press(services::KeyKind::InputClosed);
  services::Key key = Keys.front();
  Keys.pop_front();
  return key;
}

services::Key Typed(std::string_view bytes) {
  return services::Key{services::KeyKind::Character, std::string(bytes)};
}

services::Key Press(services::KeyKind kind) {
  return services::Key{kind, {}};
}

}  // namespace zem::testing
