// The only interface to the operating system: the process, the files and the
// console. Each system has one implementation file beside this header
// (platform_posix.cpp, platform_win32.cpp); the build picks one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/console_device.h"
#include "services/file_system.h"

namespace zem::platform {

// Sets up what the process needs before anything else runs: a console whose
// reader has gone away must not end the program (its writes just fail).
void PrepareProcess();

// The command-line arguments after the program name, as bytes. Where the
// system keeps the command line in UTF-16 they are given in UTF-8, so that no
// name is lost.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The full path of the running program file; empty when it cannot be found.
std::string ProgramFilePath();

// Makes `directory` the working directory; a failure is ignored.
void ChangeWorkingDirectory(const std::string& directory);

// True for the bytes that separate directories in a file name of a job file
// or the dialogue. Both the slash and the backslash do, on every system, so
// that job files written on one system keep working on another.
inline bool IsPathSeparator(char byte) {
  return byte == '/' || byte == '\\';
}

// True for the bytes that separate directories in a name as this system's own
// programs pass it (a command line, a shell's pattern): on POSIX the slash
// alone, a backslash being an ordinary byte of a name; on Windows both.
bool IsNativeSeparator(char byte);

// The directory that holds `path`: everything before its last separator
// (empty when there is none). A program in the root directory keeps the
// root's own separator, since an empty name is no directory.
inline std::string DirectoryOf(const std::string& path) {
  for (std::size_t index = path.size(); index > 0; --index) {
    if (IsPathSeparator(path[index - 1])) return path.substr(0, index == 1 ? 1 : index - 1);
  }
  return {};
}

// The file system and the console of this system, alive for the whole run.
// NativeFileSystem() takes names as job files spell them (IsPathSeparator);
// CommandLineFileSystem() takes them as the system spells them
// (IsNativeSeparator). Both write a page to a device, a pipe or a descriptor
// the process holds ("/dev/stdout", "/dev/fd/3") in place, through that very
// descriptor, so that it appends where the descriptor appends.
services::FileSystem& NativeFileSystem();
services::FileSystem& CommandLineFileSystem();
services::ConsoleDevice& NativeConsole();

// ---- The standard streams, folders and the machine, for the option mode ----

// The standard input and output as files; nullptr when the stream is not
// open, or was not open when the process started (PrepareProcess() gives such
// a stream the null device, which must not pass for an empty article or a
// page taken). Destroying them, or closing the output, leaves the stream
// itself open for the rest of the run.
std::unique_ptr<services::InputFile> StandardInput();
std::unique_ptr<services::OutputFile> StandardOutput();
// The identity of the file the standard output writes to, when it is a file
// on a disk (so that an article is never overwritten by its own page).
std::optional<services::FileIdentity> StandardOutputIdentity();

// How the system ends a line of text: LF, or CR LF on Windows. The help,
// the version and the option mode's messages end their lines so; the job
// file's and the dialogue's console lines always end with CR LF.
std::string_view LineEnd();

// Writes one message line to the standard error, ended as the system ends
// lines; a failure is ignored (there is nowhere left to report it).
void WriteErrorLine(std::string_view line);

// Called right after a write to the standard output failed. When it failed
// because the pipe's reader has gone (zem ... | head), ends the process at
// once and silently, with the status console tools end with there: by
// SIGPIPE, unless the process was started with that signal ignored (then the
// failure is an ordinary one, reported by the caller, and this returns).
void EndIfReaderIsGone();
// True when the standard error is a terminal, which control bytes could drive.
bool ErrorIsTerminal();

// The system's own words for why the last failed file operation of this
// thread failed ("No such file or directory"). The file systems above give
// the same through FileSystem::LastFailure().
std::string LastErrorText();
// True when the last failed operation of this thread failed for want of
// descriptors, handles or memory: it may well succeed once others let go.
bool LastErrorIsShortage();

// The names below are the system's own (IsNativeSeparator).
using services::PathKind;
// What the name names now; Missing also when it cannot be examined.
PathKind KindOf(const std::string& name);
// What the name itself is, a symbolic link (or another reparse point) not
// followed.
enum class EntryKind { Missing = 0, Directory = 1, RegularFile = 2, Link = 3, Other = 4 };
EntryKind EntryKindOf(const std::string& name);
// Makes the directory (not its parents); true when the name is a directory
// afterwards, whether it was made or was there already.
bool MakeDirectory(const std::string& name);

// Called first in a thread that converts while another thread waits: the
// signals that end the process from outside (Ctrl+C, kill) go to the other
// thread for the rest of this one's life, so that this one never stops
// between making a page's file and registering it for removal, and needs no
// holding of the signals per page. Nothing where the system sends no such
// signals to a thread.
void HoldEndingSignalsInThisThread();

// The number of processors this process may run on; at least 1.
unsigned ProcessorCount();
// How many more files the process may open at once, counted up to `wanted`
// (counting further costs time and tells nothing more).
std::size_t FreeDescriptors(std::size_t wanted);

}  // namespace zem::platform
