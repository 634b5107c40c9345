#include "services/text_file_channels.h"

#include <cstring>
#include <new>

#include "services/line_splitter.h"

namespace zem::services {

namespace {

constexpr char kEndOfData = LineSplitter::kEndOfData;
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

struct TextFileChannels::Channel {
  ChannelMode Mode = ChannelMode::Input;
  std::unique_ptr<InputFile> In;
  std::unique_ptr<OutputFile> Out;
  // Input: the size at open, or InputFile::kNoSize for a source without one.
  std::int64_t SizeAtOpen = 0;
  std::int64_t ReadPosition = 0;
  // Bytes taken from the file so far; reading stops at SizeAtOpen, so bytes
  // that others append after the open are never read.
  std::int64_t Pulled = 0;
  bool EndMet = false;
  bool SourceDone = false;
  // A Ctrl-Z has been read: the bytes before it are all the data there is,
  // whatever the size at open says.
  bool CtrlZMet = false;
  bool Failed = false;
  // Allocated, not zero-filled: every byte is written before it is read.
  // An input's holds a piece of the file (no more than the file, so that a
  // small article costs a small buffer); an output's is made when a write
  // first needs it (the converter hands on its page in large pieces, which
  // go to the file at once).
  struct Bytes {
    std::unique_ptr<char[]> Data;
    std::size_t Size = 0;
    char* data() const { return Data.get(); }
    std::size_t size() const { return Size; }
    void Allocate(std::size_t size) {
      Data.reset(new char[size]);
      Size = size;
    }
  } Buffer;
  std::size_t Begin = 0;  // Input: first unread byte; Output: unused
  std::size_t End = 0;    // Input: end of the read bytes; Output: bytes waiting

  bool Bounded() const { return SizeAtOpen >= 0; }
};

TextFileChannels::TextFileChannels(FileSystem& fileSystem, ConsoleOutput& console,
                                   std::size_t pieceSize, std::size_t outputBufferSize)
    : fileSystem_(fileSystem),
      console_(console),
      pieceSize_(pieceSize == 0 ? 1 : pieceSize),
      outputBufferSize_(outputBufferSize == 0 ? 1 : outputBufferSize) {}

TextFileChannels::~TextFileChannels() {
  CloseAllChannels();
}

TextFileChannels::Channel* TextFileChannels::Find(FileNumber number) const {
  if (number < 1 || number > kHighestFileNumber) return nullptr;
  return slots_[static_cast<std::size_t>(number - 1)].get();
}

FileNumber TextFileChannels::NextFreeFileNumber() const {
  for (FileNumber number = 1; number <= kHighestFileNumber; ++number) {
    if (!slots_[static_cast<std::size_t>(number - 1)]) return number;
  }
  return 0;
}

void TextFileChannels::OpenChannel(std::string_view name, ChannelMode mode, FileNumber number) {
  if (number < 1 || number > kHighestFileNumber || Find(number) != nullptr) {
    errorNumber_ = ErrorNumber::IllegalCall;
    return;
  }
  auto channel = std::make_unique<Channel>();
  channel->Mode = mode;
  const std::string fileName(name);
  if (mode == ChannelMode::Input) {
    channel->In = fileSystem_.OpenInput(fileName);
    if (!channel->In) {
      errorNumber_ = ErrorNumber::OpenFailed;
      return;
    }
    channel->SizeAtOpen = channel->In->Size();
    if (channel->SizeAtOpen == InputFile::kUnmeasurable) {
      errorNumber_ = ErrorNumber::IllegalCall;
      return;
    }
    // Some regular files report size 0 and make up their content as they are
    // read (/proc/cpuinfo): a file of size 0 is read to the end of its data,
    // as a pipe is. A file that is truly empty ends at the first read.
    if (channel->SizeAtOpen == 0) channel->SizeAtOpen = InputFile::kNoSize;
    channel->Buffer.Allocate(channel->Bounded() &&
                                     static_cast<std::uint64_t>(channel->SizeAtOpen) < pieceSize_
                                 ? static_cast<std::size_t>(channel->SizeAtOpen)
                                 : pieceSize_);
  } else {
    channel->Out = fileSystem_.OpenOutput(fileName);
    if (!channel->Out) {
      errorNumber_ = ErrorNumber::OpenFailed;
      return;
    }
  }
  slots_[static_cast<std::size_t>(number - 1)] = std::move(channel);
  errorNumber_ = ErrorNumber::Ok;
}

// Reads the next piece of the file into the empty buffer; false when no byte
// came (the data has ended or the read failed).
bool TextFileChannels::Fill(Channel& channel) {
  channel.Begin = channel.End = 0;
  if (channel.SourceDone) return false;
  std::size_t want = channel.Buffer.size();
  if (channel.Bounded()) {
    const std::int64_t left = channel.SizeAtOpen - channel.Pulled;
    if (left <= 0) {
      channel.SourceDone = true;
      return false;
    }
    if (static_cast<std::uint64_t>(left) < want) want = static_cast<std::size_t>(left);
  }
  const std::ptrdiff_t got = channel.In->Read(channel.Buffer.data(), want);
  if (got <= 0) {
    // The end of the data before the size at open: the file was cut short
    // while it was read, and what was read is not the article.
    if (got < 0 || channel.Bounded()) channel.Failed = true;
    channel.SourceDone = true;
    return false;
  }
  channel.Pulled += got;
  // Nothing from a Ctrl-Z on is data. Cutting the piece there, once per
  // piece, spares the line reading a second search of every line.
  channel.End = static_cast<std::size_t>(got);
  if (const auto* stop =
          static_cast<const char*>(std::memchr(channel.Buffer.data(), kEndOfData, channel.End))) {
    channel.End = static_cast<std::size_t>(stop - channel.Buffer.data());
    channel.SourceDone = true;
    channel.CtrlZMet = true;
  }
  return channel.End > 0;
}

void TextFileChannels::ReadLine(FileNumber number, std::string& target) {
  NextLine(number, target, true);
}

std::string_view TextFileChannels::ReadLineView(FileNumber number, std::string& spill) {
  Channel* channel = Find(number);
  if (channel != nullptr && channel->Mode == ChannelMode::Input && !channel->EndMet &&
      channel->Begin < channel->End) {
    // Most lines lie whole in the piece: a view of it, without a copy, and
    // the converter's call for each line stays this short.
    std::string_view piece(channel->Buffer.data() + channel->Begin, channel->End - channel->Begin);
    if (const auto line = LineSplitter::LineIn(piece)) {
      const std::size_t taken = channel->End - channel->Begin - piece.size();
      channel->Begin += taken;
      channel->ReadPosition += static_cast<std::int64_t>(taken);
      errorNumber_ = ErrorNumber::Ok;
      return *line;
    }
  }
  return NextLine(number, spill, false);
}

std::string_view TextFileChannels::ReadWholeLines(FileNumber number) {
  Channel* channel = Find(number);
  if (channel == nullptr || channel->Mode != ChannelMode::Input || channel->EndMet ||
      channel->Begin >= channel->End) {
    return {};
  }
  const char* begin = channel->Buffer.data() + channel->Begin;
  // The search goes back from the piece's end: only the last line, which
  // the piece may have cut, is looked at.
  std::size_t taken = channel->End - channel->Begin;
  while (taken > 0 && begin[taken - 1] != '\n') --taken;
  if (taken == 0) return {};
  channel->Begin += taken;
  channel->ReadPosition += static_cast<std::int64_t>(taken);
  errorNumber_ = ErrorNumber::Ok;
  return {begin, taken};
}

std::string_view TextFileChannels::NextLine(FileNumber number, std::string& held, bool copy) {
  Channel* channel = Find(number);
  if (channel == nullptr || channel->Mode != ChannelMode::Input) {
    errorNumber_ = ErrorNumber::IllegalCall;
    return held;
  }
  errorNumber_ = ErrorNumber::Ok;
  held.clear();
  if (channel->EndMet) return held;
  try {
    for (;;) {
      if (channel->Begin == channel->End && !Fill(*channel)) {
        channel->EndMet = true;
        return LineSplitter::LastLine(held);
      }
      std::string_view piece(channel->Buffer.data() + channel->Begin,
                             channel->End - channel->Begin);
      const auto line = LineSplitter::TakeLine(piece, held);
      const std::size_t taken = channel->End - channel->Begin - piece.size();
      channel->Begin += taken;
      channel->ReadPosition += static_cast<std::int64_t>(taken);
      if (!line) continue;
      // A line that lay whole in the piece is a view of it; one that the
      // pieces cut in two is in `held` already.
      if (copy && line->data() != held.data()) held.assign(*line);
      return copy ? std::string_view(held) : *line;
    }
  } catch (const std::bad_alloc&) {
    // A line longer than the memory left (an endless one, /dev/zero) cannot
    // be held: the read fails and ends the data, and the memory goes back.
    std::string().swap(held);
    channel->Failed = true;
    channel->EndMet = true;
    channel->SourceDone = true;
    return held;
  }
}

bool TextFileChannels::IsAtEnd(FileNumber number) {
  Channel* channel = Find(number);
  if (channel == nullptr || channel->Mode != ChannelMode::Input) return true;
  if (channel->EndMet) return true;
  if (channel->Bounded() && channel->ReadPosition >= channel->SizeAtOpen) return true;
  // Read ahead without consuming: a source without a size ends only when a
  // read finds nothing, and a piece that begins with a Ctrl-Z holds no data.
  // A file that holds less than its size at open (emptied or cut short
  // meanwhile) is not at its end until a read has met the end of its data:
  // that read gives one empty line.
  if (channel->Begin == channel->End && !Fill(*channel)) {
    if (channel->Bounded() && !channel->CtrlZMet) return false;
    channel->EndMet = true;
    return true;
  }
  return false;
}

bool TextFileChannels::Flush(Channel& channel) {
  if (channel.End == 0) return !channel.Failed;
  if (!channel.Failed && !channel.Out->Write(channel.Buffer.data(), channel.End)) {
    channel.Failed = true;
  }
  channel.End = 0;
  return !channel.Failed;
}

void TextFileChannels::Append(Channel& channel, std::string_view bytes) {
  if (channel.Failed) return;  // the file already lost data: keep nothing back
  // An empty view may hold no address at all, and memcpy must not see one.
  if (bytes.empty()) return;
  const std::size_t capacity = outputBufferSize_;
  // A piece as large as a quarter of the buffer (the converter hands on its
  // page in such pieces) goes to the file at once when nothing waits before
  // it: copying it into the buffer first would only cost a copy.
  if (channel.End == 0 && bytes.size() >= capacity / 4) {
    if (!channel.Out->Write(bytes.data(), bytes.size())) channel.Failed = true;
    return;
  }
  if (channel.Buffer.size() == 0) channel.Buffer.Allocate(capacity);
  if (channel.End + bytes.size() <= capacity) {
    std::memcpy(channel.Buffer.data() + channel.End, bytes.data(), bytes.size());
    channel.End += bytes.size();
    return;
  }
  if (!Flush(channel)) return;
  if (bytes.size() >= capacity) {
    if (!channel.Out->Write(bytes.data(), bytes.size())) channel.Failed = true;
    return;
  }
  std::memcpy(channel.Buffer.data(), bytes.data(), bytes.size());
  channel.End = bytes.size();
}

void TextFileChannels::WriteText(FileNumber number, std::string_view text, bool lineEnd) {
  if (number == kConsoleNumber) {
    bool written = text.empty() || console_.WriteConsole(text);
    if (lineEnd) written = console_.WriteConsole(kLineEnd) && written;
    errorNumber_ = written ? ErrorNumber::Ok : ErrorNumber::IoFailed;
    return;
  }
  Channel* channel = Find(number);
  if (channel == nullptr || channel->Mode != ChannelMode::Output) {
    errorNumber_ = ErrorNumber::IllegalCall;
    return;
  }
  Append(*channel, text);
  if (lineEnd) Append(*channel, kLineEnd);
  errorNumber_ = channel->Failed ? ErrorNumber::IoFailed : ErrorNumber::Ok;
}

void TextFileChannels::CloseChannel(FileNumber number) {
  Channel* channel = Find(number);
  if (channel == nullptr) {
    errorNumber_ = ErrorNumber::IllegalCall;
    return;
  }
  bool intact = true;
  if (channel->Mode == ChannelMode::Output) {
    intact = Flush(*channel);
    intact = channel->Out->Close() && intact;
  }
  slots_[static_cast<std::size_t>(number - 1)].reset();
  errorNumber_ = intact ? ErrorNumber::Ok : ErrorNumber::IoFailed;
}

void TextFileChannels::DiscardChannel(FileNumber number) {
  Channel* channel = Find(number);
  if (channel == nullptr) {
    errorNumber_ = ErrorNumber::IllegalCall;
    return;
  }
  if (channel->Mode == ChannelMode::Output) channel->Out->Discard();
  slots_[static_cast<std::size_t>(number - 1)].reset();
  errorNumber_ = ErrorNumber::Ok;
}

void TextFileChannels::CloseAllChannels() {
  const ErrorNumber kept = errorNumber_;
  for (FileNumber number = 1; number <= kHighestFileNumber; ++number) {
    if (Find(number) != nullptr) CloseChannel(number);
  }
  errorNumber_ = kept;
}

bool TextFileChannels::HasFailed(FileNumber number) const {
  const Channel* channel = Find(number);
  if (channel == nullptr) return false;
  if (channel->Failed) return true;
  // A file rewritten in place while it was read, though no shorter, gave a
  // mix of old and new lines.
  return channel->Mode == ChannelMode::Input && channel->Bounded() &&
         channel->In->ChangedSinceOpen();
}

bool TextFileChannels::IsSameFile(FileNumber number, const std::string& name) {
  const Channel* channel = Find(number);
  if (channel == nullptr || channel->Mode != ChannelMode::Input) return false;
  const auto open = channel->In->Identity();
  if (!open || !open->Regular) return false;
  const auto named = fileSystem_.IdentityOf(name);
  return named && *named == *open;
}

bool TextFileChannels::IsConsoleOutput(const std::string& name) {
  const auto console = console_.OutputIdentity();
  if (!console || !console->Regular) return false;
  const auto named = fileSystem_.IdentityOf(name);
  return named && *named == *console;
}

std::string TextFileChannels::ShownOnConsole(std::string_view bytes) {
  std::string shown(bytes);
  if (!console_.OutputIsTerminal()) return shown;
  for (char& byte : shown) {
    if (static_cast<unsigned char>(byte) < 32 || byte == 127) byte = '?';
  }
  return shown;
}

}  // namespace zem::services
