#include "services/text_file_channels.h"

#include <gtest/gtest.h>

#include "tests/support/memory_file_system.h"

namespace zem::services {
namespace {

TEST(TextFileChannels, NumbersAreReused) {
  testing::MemoryFileSystem files;
  testing::FakeConsole console;
  TextFileChannels channels(files, console);
  files.Put("a", "x");
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
  channels.OpenChannel("a", ChannelMode::Input, 1);
  channels.OpenChannel("a", ChannelMode::Input, 2);
  EXPECT_EQ(channels.NextFreeFileNumber(), 3);
  channels.CloseChannel(1);
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
}

TEST(TextFileChannels, EmptyTextWithoutDataPointerBeforeLineEnd) {
  testing::MemoryFileSystem files;
  testing::FakeConsole console;
  TextFileChannels channels(files, console);
  channels.OpenChannel("out", ChannelMode::Output, 1);
  channels.WriteText(1, "a", false);
  channels.WriteText(1, std::string_view{}, true);
  channels.CloseChannel(1);
  EXPECT_EQ(files.Contents("out"), "a\r\n");
}

}  // namespace
}  // namespace zem::services
