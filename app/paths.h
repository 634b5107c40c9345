// File names as the option mode builds them: pages named after their
// articles, folders made as needed. The names come from the command line, so
// folders are separated as the system separates them: by '/' on POSIX, where
// '\' is a byte of a name like any other, by both on Windows
// (platform::IsNativeSeparator).
#pragma once

#include <string>
#include <string_view>

#include "services/file_system.h"

namespace zem::app {

// The last component of the name: everything after its last separator.
std::string_view BaseName(std::string_view name);

// The name without its last extension: "notes/post.txt" gives "notes/post",
// "a.b.txt" gives "a.b". A dot that begins the last component (".profile") or
// a name without a dot in its last component has no extension to lose.
std::string_view WithoutExtension(std::string_view name);

// The page of an article: its last extension replaced by ".html", or
// ".html" added; for the text output ".text.txt", which no article named
// NAME.txt can be.
std::string PageNameFor(std::string_view article, bool text = false);

// `name` inside `directory`; the name alone when the directory is empty.
std::string JoinPath(std::string_view directory, std::string_view name);

// Makes the directory and any missing folders above it on `files`; true
// when it is a directory afterwards. On failure the reason the file system
// gives (LastFailure) is that of the directory itself.
bool MakeDirectories(const std::string& directory, services::FileSystem& files);

}  // namespace zem::app
