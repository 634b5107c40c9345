// The only interface to the operating system: the process, the files and the
// console. Each system has one implementation file beside this header
// (platform_posix.cpp, platform_win32.cpp); the build picks one.
#pragma once

#include <cstddef>
#include <string>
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

// True for the bytes that separate directories in a file name. Both the slash
// and the backslash do, on every system, so that job files written on one
// system keep working on another.
inline bool IsPathSeparator(char byte) {
  return byte == '/' || byte == '\\';
}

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
services::FileSystem& NativeFileSystem();
services::ConsoleDevice& NativeConsole();

}  // namespace zem::platform
