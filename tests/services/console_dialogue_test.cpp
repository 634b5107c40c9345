/*
 * Checks how questions are answered, first by cutting single items out of input and then through
 * the whole dialogue. The ReadItem tables give an InputContext either one typed line or the fake
 * console's stream, and a context keeps its place from one call to the next. DialogueTest makes
 * the console interactive or not, then asks with PromptLine followed by ReadAnswerItem. On an
 * interactive console the answer comes from queued keys; otherwise it comes from StandardInput and
 * no prompt is written.
 */
#include "services/console_dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"

namespace zem::services {
namespace {

using namespace std::string_literals;
using testing::FakeConsole;
using testing::MemoryFileSystem;
using testing::Press;
using testing::Typed;

const std::string k5000(5000, 'q');

TEST(ReadItem, TypedLineGivesAnswer) {
  // Blanks before an item are skipped, blanks after it are kept, and a comma ends it unless a
  // quote opened the item. A quote further in is plain data, so a"b stays whole, while "a b" c
  // stops at the closing quote and gives a b.
  const struct {
    std::string Typed;
    std::string Answer;
  } cases[] = {
      {"a", "a"},
      {"  a  ", "a  "},
      {"a,b", "a"},
      {"\"a,b\"", "a,b"},
      {"\"a b\" c", "a b"},
      {"a\"b", "a\"b"},
      {"\"a", "a"},
      {"\"\"", ""},
      {",a", ""},
      {"", ""},
      {"   ", ""},
      {"\t a", "a"},
      {"\xff", "\xff"},
      {"\x80\xff,\xfe", "\x80\xff"},
      {"in.txt", "in.txt"},
      {k5000, k5000.substr(0, 4096)},
      {"\"" + k5000 + "\"", k5000.substr(0, 4096)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Typed.substr(0, 20));
    InputContext context(row.Typed);
    std::string answer = "old";
    ReadItem(context, answer);
    EXPECT_EQ(answer, row.Answer);
  }
}

// One context serves a whole row, so each answer starts where the one before stopped. For 5000
// bytes followed by a comma and y, the first answer keeps 4096 bytes, the other 904 are dropped up
// to the comma, and the next answer is y.
TEST(ReadItem, StreamGivesAnswers) {
  // With 4095 bytes before it, the CR is byte 4096 and a following LF is byte 4097; the pair must
  // still count as one line end.
  const std::string longItem(4095, 'L');
  const struct {
    const char* Title;
    std::string Stream;
    std::vector<std::string> Answers;
  } cases[] = {
      {"commas and line ends", "a,b\nc\n", {"a", "b", "c", ""}},
      {"CR LF", "a\r\nb\r\n", {"a", "b", ""}},
      {"lone CR", "a\rb\r", {"a", "b", ""}},
      {"CR before CR LF", "a\r\r\nb", {"a", "b", ""}},
      {"Ctrl-Z ends the data", "a\n\032b\n", {"a", "", ""}},
      {"Ctrl-Z inside an item", "ab\032c,d\n", {"ab", ""}},
      {"quoted items hold commas", "\"x,y\" , z\n", {"x,y", "z", ""}},
      {"byte after a closing quote is the next item", "\"x\" y\n", {"x", "y", ""}},
      {"closing quote then CR LF", "\"x\"\r\ny\n", {"x", "y"}},
      {"closing quote then lone CR", "\"x\"\ry", {"x", "y"}},
      {"LF ends a quoted item", "\"ab\ncd\n", {"ab", "cd"}},
      {"CR ends a quoted item", "\"ab\rcd", {"ab", "cd"}},
      {"blanks kept inside and after", "  a b  ,\tc\t\n", {"a b  ", "c\t"}},
      {"empty lines are empty answers", "\n\nx", {"", "", "x"}},
      {"stream that ends", "", {"", "", "", "", "", ""}},
      {"NUL is stored", "a\0b\n"s, {"a\0b"s}},
      {"item longer than 4096", k5000 + ",y\n", {k5000.substr(0, 4096), "y"}},
      {"CR LF across the read pieces", longItem + "\r\nb\n", {longItem, "b"}},
      {"lone CR across the read pieces", longItem + "\rb\n", {longItem, "b"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Title);
    FakeConsole console;
    console.StandardInput = row.Stream;
    InputContext context(console);
    std::vector<std::string> answers;
    for (std::size_t index = 0; index < row.Answers.size(); ++index) {
      ReadItem(context, answers.emplace_back("old"));
    }
    EXPECT_EQ(answers, row.Answers);
  }
}

class DialogueTest : public ::testing::Test {
 protected:
  // PromptLine then ReadAnswerItem, as the converter asks each question.
  std::string Ask() {
    dialogue.PromptLine("", true, true);
    EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
    std::string answer = "old";
    dialogue.ReadAnswerItem(answer);
    return answer;
  }

  // The order of these members matters: channels is built from files and console, and dialogue
  // from channels and console, so each must exist first.
  MemoryFileSystem files;
  FakeConsole console;
  TextFileChannels channels{files, console};
  ConsoleDialogue dialogue{channels, console};
};

TEST_F(DialogueTest, PromptOnAnInteractiveConsole) {
  console.Interactive = true;
  const struct {
    std::string PromptText;
    bool ShowMarker;
    bool LineEndAfter;
    std::string Written;
  } cases[] = {
      {"", true, true, "? \r\n"},
      {"", false, true, "\r\n"},
      {"", false, false, ""},
      {"Name", true, false, "Name? "},
  };
  for (const auto& row : cases) {
    console.Written.clear();
    console.Keys = {Typed("a"), Press(KeyKind::Enter)};
    dialogue.PromptLine(row.PromptText, row.ShowMarker, row.LineEndAfter);
    EXPECT_EQ(console.Written, row.Written);
    std::string answer;
    dialogue.ReadAnswerItem(answer);
    EXPECT_EQ(answer, "a");
  }
}

TEST_F(DialogueTest, TypedLineRestIsDropped) {
  console.Interactive = true;
  // The typed line is a,b and the first question takes a. The second question starts a new line
  // and gets c, where a stream would have given b.
  console.Keys = {Typed("a"), Typed(","),           Typed("b"), Press(KeyKind::Enter),
                  Typed("c"), Press(KeyKind::Enter)};
  EXPECT_EQ(Ask(), "a");
  EXPECT_EQ(Ask(), "c");
  EXPECT_EQ(console.Written, "? \r\n? \r\n");
}

TEST_F(DialogueTest, ScriptedAnswersFromTheStream) {
  console.StandardInput = "a,b\nc\n";
  EXPECT_EQ(Ask(), "a");
  EXPECT_EQ(Ask(), "b");
  EXPECT_EQ(Ask(), "c");
  EXPECT_EQ(Ask(), "");
  EXPECT_EQ(console.Written, "") << "nothing is written for the prompts";
  EXPECT_EQ(console.KeysRead, 0);
}

TEST_F(DialogueTest, WaitForKeyTakesOneKey) {
  dialogue.WaitForKey();
  EXPECT_EQ(console.KeysRead, 0) << "no key can come from a stream";
  console.Interactive = true;
  console.Keys = {Typed("x"), Typed("y")};
  dialogue.WaitForKey();
  EXPECT_EQ(console.KeysRead, 1);
  EXPECT_EQ(console.Keys.size(), 1U);
  EXPECT_EQ(console.Written, "");
}

}  // namespace
}  // namespace zem::services
