// The Windows platform layer on a real file system (under wine when
// cross-built): names from bytes, both separators, sizes, identities, pipes,
// sharing, the program path and the working directory.
#include <gtest/gtest.h>
#include <windows.h>
#undef WriteConsole  // a macro of windows.h; the console interface has its own

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "services/platform/platform.h"

namespace zem::platform {
namespace {

namespace fs = std::filesystem;
using services::InputFile;

// Reads until Read gives 0 or a negative count. A failed read thus ends the text just as the end
// of the file does, and shows up only as missing bytes in the caller's comparison.
std::string ReadAll(InputFile& file) {
  std::string bytes;
  char piece[7];  // small, so that a read never takes the whole file at once
  for (;;) {
    const std::ptrdiff_t got = file.Read(piece, sizeof piece);
    if (got <= 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Every test runs in a fresh folder of its own, which is its working directory.
class Win32Platform : public ::testing::Test {
 protected:
  // The old working directory is saved before it is changed. The process id and test name keep
  // parallel runs apart, and remove_all clears what an earlier run with the same id may have left.
  void SetUp() override {
    saved_ = fs::current_path();
    folder_ = fs::temp_directory_path() /
              ("zem-platform-" + std::to_string(::GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "sub");
    fs::current_path(folder_);
  }
  void TearDown() override {
    // Must come before the removal: Windows does not delete a folder that is the working directory
    // of a running process.
    fs::current_path(saved_);
    fs::remove_all(folder_);
  }
  // Creates test files through the layer under test, not the standard library. The ASSERT macros
  // need a function returning void, and a failure leaves only this helper; the calling test runs
  // on.
  void Write(const std::string& name, const std::string& bytes) {
    std::unique_ptr<services::OutputFile> file = files_.OpenOutput(name);
    ASSERT_NE(file, nullptr) << name;
    ASSERT_TRUE(file->Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(file->Close());
  }

  services::FileSystem& files_ = NativeFileSystem();
  fs::path saved_;
  fs::path folder_;
};

TEST_F(Win32Platform, BytesAndSizeAreKeptWhole) {
  // The explicit count keeps the bytes after the NUL, and the split literal keeps \xff from taking
  // the c as a further hex digit. CR LF and 0x1A are there because a file opened in text mode
  // would change the line ends or stop at Ctrl-Z.
  const std::string bytes(
      "a\r\nb\n\x1a\0\xff"
      "c",
      9);
  Write("f.bin", bytes);
  std::unique_ptr<InputFile> file = files_.OpenInput("f.bin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 9);
  EXPECT_EQ(ReadAll(*file), bytes);
  EXPECT_EQ(fs::file_size(L"f.bin"), 9U);
}

struct NameCase {
  const char* bytes;      // the name as the converter gives it
  const wchar_t* onDisk;  // the file it must reach
};

TEST_F(Win32Platform, NamesFromBytes) {
  const NameCase rows[] = {
      {"plain.txt", L"plain.txt"},
      {"\xc3\xbc.txt", L"\u00fc.txt"},                    // UTF-8
      {"\xd0\xb6\xe2\x82\xac.txt", L"\u0436\u20ac.txt"},  // UTF-8 beyond any one code page
      {"sub/slash.txt", L"sub\\slash.txt"},
      {"sub\\back.txt", L"sub\\back.txt"},
  };
  for (const NameCase& row : rows) {
    Write(row.bytes, "x");
    // The wide name is looked up without the layer's own conversion. Writing and reading through
    // the layer alone would also pass if both turned the bytes into the same wrong name.
    EXPECT_TRUE(fs::exists(fs::path(row.onDisk))) << row.bytes;
    EXPECT_NE(files_.OpenInput(row.bytes), nullptr) << row.bytes;
  }
}

TEST_F(Win32Platform, BytesThatAreNoUtf8AreReadInTheConsoleOrAnsiCodePage) {
  const UINT console = ::GetConsoleCP();
  // GetConsoleCP gives 0 without a console, and UTF-8 cannot explain bytes that are not UTF-8, so
  // both cases turn to the ANSI code page. A console set to 850 gives page 850 and the name byte
  // 0x81.
  const UINT page = console == 0 || console == CP_UTF8 ? ::GetACP() : console;
  // The byte for u-umlaut is known here for these three pages only.
  if (page != 1252 && page != 850 && page != 437) GTEST_SKIP() << "code page " << page;
  // u-umlaut: 0xFC in Windows-1252, 0x81 in the DOS code pages 850 and 437.
  const std::string name = page == 1252 ? "\xfc.txt" : "\x81.txt";
  Write(name, "x");
  EXPECT_TRUE(fs::exists(fs::path(L"\u00fc.txt")));
}

TEST_F(Win32Platform, IdentityDoesNotDependOnTheWayToTheFile) {
  Write("sub/a.txt", "a");
  Write("b.txt", "b");
  const auto identity = files_.IdentityOf("sub/a.txt");
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(files_.IdentityOf("sub\\a.txt"), identity);
  // Goes through a detour, mixes both separators and changes the case, yet must reach the same
  // file.
  EXPECT_EQ(files_.IdentityOf(".\\sub\\..\\sub/A.TXT"), identity);
  const std::u8string absolute = (folder_ / "sub" / "a.txt").u8string();
  // u8string holds char8_t, which does not convert to std::string, so its bytes are copied one by
  // one.
  EXPECT_EQ(files_.IdentityOf(std::string(absolute.begin(), absolute.end())), identity);
  EXPECT_NE(files_.IdentityOf("b.txt"), identity);
  // An open file and a lookup by name must agree, or a comparison between the two would miss that
  // they are the same file.
  EXPECT_EQ(files_.OpenInput("sub/a.txt")->Identity(), identity);
  EXPECT_FALSE(files_.IdentityOf("missing.txt").has_value());
}

TEST_F(Win32Platform, OpenFailures) {
  EXPECT_EQ(files_.OpenInput("sub"), nullptr);  // a directory
  EXPECT_EQ(files_.OpenInput("missing.txt"), nullptr);
  EXPECT_EQ(files_.OpenInput(""), nullptr);
  EXPECT_EQ(files_.OpenInput(std::string("b.txt\0c", 7)), nullptr);
  EXPECT_EQ(files_.OpenOutput("nowhere/out.html"), nullptr);
  EXPECT_EQ(files_.OpenOutput(""), nullptr);
  EXPECT_EQ(files_.OpenOutput("sub"), nullptr);
}

// Follows one name through two outputs: the first becomes visible under that name at Close, the
// second is given up with Discard and must leave both the old content and the folder as they were.
TEST_F(Win32Platform, OutputReplacesAFileOnlyWhenClosedWhole) {
  Write("same.txt", "abc");
  std::unique_ptr<InputFile> input = files_.OpenInput("same.txt");
  ASSERT_NE(input, nullptr);
  std::unique_ptr<services::OutputFile> output = files_.OpenOutput("same.txt");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(output->Write("new", 3));
  EXPECT_EQ(ReadAll(*input), "abc") << "the old file stays while the new one is written";
  EXPECT_EQ(input->Size(), 3);  // measured at open
  // The program closes the article before the page; wine, unlike Windows,
  // does not replace a file that is still open, even shared for deleting.
  input.reset();
  ASSERT_TRUE(output->Close());
  input = files_.OpenInput("same.txt");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(ReadAll(*input), "new");

  std::unique_ptr<services::OutputFile> dropped = files_.OpenOutput("same.txt");
  ASSERT_NE(dropped, nullptr);
  ASSERT_TRUE(dropped->Write("lost", 4));
  dropped->Discard();
  input = files_.OpenInput("same.txt");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(ReadAll(*input), "new");
  // A temporary file left by either output would make this 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2)
      << "only same.txt and sub: no new file is left behind";
}

TEST_F(Win32Platform, PipeHasNoSizeAndIsReadToItsEnd) {
  const std::wstring pipeName =
      L"\\\\.\\pipe\\zem-platform-test-" + std::to_wstring(::GetCurrentProcessId());
  // Outbound for the server, so the client end that OpenInput opens is the reading one. The client
  // may connect as soon as the pipe exists, so the test needs no second thread.
  const HANDLE server = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string utf8Name;
  // The pipe name is plain ASCII, so each unit fits one char unchanged.
  for (const wchar_t unit : pipeName) utf8Name.push_back(static_cast<char>(unit));
  std::unique_ptr<InputFile> input = files_.OpenInput(utf8Name);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->Size(), InputFile::kNoSize);
  DWORD put = 0;
  // Written after the client has opened the pipe. The five bytes fit the 4096-byte buffer, so the
  // call does not wait for a reader, which would be this same thread. Closing the server end then
  // lets ReadAll come to an end.
  ASSERT_NE(::WriteFile(server, "piped", 5, &put, nullptr), 0);
  ::CloseHandle(server);
  EXPECT_EQ(ReadAll(*input), "piped");
}

TEST_F(Win32Platform, ProgramFilePathNamesThisProgram) {
  const std::string path = ProgramFilePath();
  ASSERT_GT(path.size(), 4U);
  // Ties the test to the name of its executable: a renamed build target needs a change here.
  EXPECT_NE(path.find("platform_win32_tests"), std::string::npos) << path;
  EXPECT_NE(files_.OpenInput(path), nullptr);
  EXPECT_FALSE(DirectoryOf(path).empty());
}

TEST_F(Win32Platform, ChangeWorkingDirectoryTakesUtf8AndDriveRoots) {
  fs::create_directory(L"d\u00e9");
  ChangeWorkingDirectory("d\xc3\xa9");
  EXPECT_EQ(fs::current_path(), folder_ / L"d\u00e9");
  // Needs a temporary folder on a drive letter; a network path fails the check below.
  const std::wstring drive = folder_.wstring().substr(0, 2);  // "C:"
  ASSERT_EQ(drive[1], L':');
  std::string driveBytes;
  for (const wchar_t unit : drive) driveBytes.push_back(static_cast<char>(unit));
  // To Windows a bare "C:" means the current directory on that drive, which is still the folder
  // entered above. Only an added backslash leads to the root expected below.
  ChangeWorkingDirectory(driveBytes);
  EXPECT_EQ(fs::current_path(), fs::path(drive + L"\\"));
}

}  // namespace
}  // namespace zem::platform
