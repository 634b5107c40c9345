// Numbered text file channels: the only way the converter reaches files.
//
// A caller takes NextFreeFileNumber(), opens a named file on it, reads
// LastErrorNumber() at once, then reads lines and tests for the end (Input) or
// writes texts (Output), and closes the channel. Number 0 is the console.
// No operation throws, prints or stops the program: each one reports through
// the error number of this object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/file_system.h"

namespace zem::services {

using FileNumber = std::int32_t;
inline constexpr FileNumber kConsoleNumber = 0;
inline constexpr FileNumber kHighestFileNumber = 254;

enum class ChannelMode : std::int32_t { Input = 2, Output = 3 };

enum class ErrorNumber : std::int32_t {
  Ok = 0,
  IllegalCall = 1,  // number out of range, channel not open, or already open
  OpenFailed = 2,   // the file cannot be opened, created or emptied
  IoFailed = 3,     // a write did not put all bytes into the file
  OutOfMemory = 4,  // no memory left to store a typed console line
};

// Where the bytes written to number 0 go.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Writes the bytes unchanged; false when they could not all be written.
  virtual bool WriteConsole(std::string_view bytes) = 0;
  // The file the bytes go to, when it is known (the console's output
  // redirected to a file, a pipe, a device).
  virtual std::optional<FileIdentity> OutputIdentity() { return std::nullopt; }
  // True when the bytes go to a terminal, which acts on control bytes.
  virtual bool OutputIsTerminal() { return false; }
};

class TextFileChannels {
 public:
  // Bytes read from a file per system call; large, so that reading costs
  // little next to converting.
  static constexpr std::size_t kDefaultPieceSize = 256 * 1024;
  // Bytes collected before an output channel writes them to its file.
  static constexpr std::size_t kOutputBufferSize = 256 * 1024;

  // The sizes are the program's own by default; tests and the fuzzer choose
  // small ones so that pieces and buffers fill up on short inputs.
  TextFileChannels(FileSystem& fileSystem, ConsoleOutput& console,
                   std::size_t pieceSize = kDefaultPieceSize,
                   std::size_t outputBufferSize = kOutputBufferSize);
  ~TextFileChannels();  // closes every channel still open
  TextFileChannels(const TextFileChannels&) = delete;
  TextFileChannels& operator=(const TextFileChannels&) = delete;

  // The lowest free number 1 to 254, or 0 when all are in use. Does not
  // reserve it.
  FileNumber NextFreeFileNumber() const;
  void OpenChannel(std::string_view name, ChannelMode mode, FileNumber number);
  ErrorNumber LastErrorNumber() const { return errorNumber_; }
  void SetErrorNumber(ErrorNumber value) { errorNumber_ = value; }

  // Replaces `target` with the next line, without its line end: LF, CR LF and
  // CR CR LF all end a line; a CR elsewhere is a byte of the line. At the end
  // of the data the target becomes empty. On a number that is no open Input
  // channel the target is left as it was.
  void ReadLine(FileNumber number, std::string& target);
  // ReadLine without the copy: the line as a view of the piece read from
  // the file when it lies whole in it, else of `spill`, which then holds it
  // (as ReadLine's target). The view is valid until the next operation on
  // the channel.
  std::string_view ReadLineView(FileNumber number, std::string& spill);
  // The lines that lie whole in the piece read from the file, each with its
  // line end, in one view, and consumed: from the next unread byte up to and
  // including the piece's last LF. Empty when the piece holds no whole line
  // (ReadLineView then reads the next one) or the number is no open Input
  // channel. Valid until the next operation on the channel.
  std::string_view ReadWholeLines(FileNumber number);
  // True when no further line can be read: the number is no open Input
  // channel, a read met the end of the data, or the size the file had at open
  // has been consumed.
  bool IsAtEnd(FileNumber number);
  // Writes the bytes unchanged, then CR LF when `lineEnd` is set. Number 0
  // writes to the console.
  void WriteText(FileNumber number, std::string_view text, bool lineEnd);
  // Writes out what is buffered and closes. On an Output channel whose data
  // did not all reach the file (now or in an earlier write) the error number
  // is IoFailed.
  void CloseChannel(FileNumber number);
  void CloseAllChannels();
  // Closes an Output channel without putting what was written in place: the
  // file keeps what it held before the channel was opened.
  void DiscardChannel(FileNumber number);

  // True when a read on the Input channel failed (an error, not the end of
  // the data; a line too long for the memory left; a regular file that held
  // less than its size at open, or whose size or modification time changed
  // while it was read) or a write on the Output channel lost bytes.
  bool HasFailed(FileNumber number) const;
  // True when the name reaches the very regular file open on the channel (by
  // any path, symbolic or hard link). Devices and pipes are never the same
  // file: /dev/null may well be read and written at once.
  bool IsSameFile(FileNumber number, const std::string& name);
  // True when the name reaches the regular file that the console's output
  // goes to, so that the page would mix with the console lines.
  bool IsConsoleOutput(const std::string& name);
  // The bytes as a console line shows them: to a terminal, the bytes below
  // 32 and 127 become '?', so that a name cannot move the cursor, retitle the
  // window or hide the cursor; elsewhere they are unchanged.
  std::string ShownOnConsole(std::string_view bytes);

 private:
  struct Channel;
  Channel* Find(FileNumber number) const;
  bool Fill(Channel& channel);
  // ReadLine (`copy`: the line put into `held` whole) and ReadLineView.
  std::string_view NextLine(FileNumber number, std::string& held, bool copy);
  void Append(Channel& channel, std::string_view bytes);
  bool Flush(Channel& channel);

  FileSystem& fileSystem_;
  ConsoleOutput& console_;
  std::size_t pieceSize_;
  std::size_t outputBufferSize_;
  ErrorNumber errorNumber_ = ErrorNumber::Ok;
  std::array<std::unique_ptr<Channel>, kHighestFileNumber> slots_;
};

}  // namespace zem::services
