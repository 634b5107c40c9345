#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace zem::testing {

namespace {

class MemoryInput final : public services::InputFile {
 public:
  explicit MemoryInput(std::shared_ptr<MemoryFileSystem::File> file)
      : file_(std::move(file)),
        size_(file_->Regular ? static_cast<std::int64_t>(file_->Bytes.size()) : kNoSize) {}
  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    if (position_ >= file_->ReadLimit) return -1;
    const std::size_t end = std::min(file_->Bytes.size(), file_->ReadLimit);
    if (position_ >= end) return 0;
    const std::size_t count = std::min(capacity, end - position_);
    std::memcpy(buffer, file_->Bytes.data() + position_, count);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  std::optional<services::FileIdentity> Identity() const override {
    return services::FileIdentity{1, file_->Index};
  }

 private:
  std::shared_ptr<MemoryFileSystem::File> file_;
  std::int64_t size_;
  std::size_t position_ = 0;
};

class MemoryOutput final : public services::OutputFile {
 public:
  explicit MemoryOutput(std::shared_ptr<MemoryFileSystem::File> file) : file_(std::move(file)) {}
  bool Write(const char* bytes, std::size_t count) override {
    const std::size_t room =
        file_->WriteLimit > file_->Bytes.size() ? file_->WriteLimit - file_->Bytes.size() : 0;
    file_->Bytes.append(bytes, std::min(count, room));
    return count <= room;
  }
  bool Close() override { return true; }

 private:
  std::shared_ptr<MemoryFileSystem::File> file_;
};

}  // namespace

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

void MemoryFileSystem::FailWritesAfter(const std::string& name, std::size_t bytes) {
  if (!Exists(name)) Put(name, "");
  files_.at(name)->WriteLimit = bytes;
}

std::unique_ptr<services::InputFile> MemoryFileSystem::OpenInput(const std::string& name) {
  const auto found = files_.find(name);
  if (name.empty() || found == files_.end()) return nullptr;
  return std::make_unique<MemoryInput>(found->second);
}

std::unique_ptr<services::OutputFile> MemoryFileSystem::OpenOutput(const std::string& name) {
  if (name.empty()) return nullptr;
  auto found = files_.find(name);
  if (found == files_.end()) {
    Put(name, "");
    found = files_.find(name);
  }
  found->second->Bytes.clear();
  return std::make_unique<MemoryOutput>(found->second);
}

std::optional<services::FileIdentity> MemoryFileSystem::IdentityOf(const std::string& name) {
  const auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  return services::FileIdentity{1, found->second->Index};
}

std::ptrdiff_t FakeConsole::ReadInput(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, StandardInput.size() - inputPosition_);
  std::memcpy(buffer, StandardInput.data() + inputPosition_, count);
  inputPosition_ += count;
  return static_cast<std::ptrdiff_t>(count);
}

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
