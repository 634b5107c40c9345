#include "converter/conversion_driver.h"

#include <new>
#include <string_view>

#include "converter/ascii.h"
#include "converter/conversion_host.h"
#include "converter/tag_rule_chain.h"
#include "services/platform/platform.h"

namespace zem::converter {

namespace {

using services::ChannelMode;
using services::ErrorNumber;
using services::kConsoleNumber;

constexpr std::string_view kWelcome = "Welcome to zem forum code converter.";
constexpr std::string_view kAttempting = "Attempting to convert the specified file...";
constexpr std::string_view kConverting = "Very good then, converting now.";
constexpr std::string_view kFinished = "Very well, I have finished successfully.";

struct Question {
  std::string_view FirstLine;
  std::string_view SecondLine;  // empty: the question has one line
  std::string ArticleSettings::*Setting;
};

// clang-format off
constexpr Question kQuestions[] = {
    {"Great, please enter the name of the file you wish to convert.", "",
     &ArticleSettings::InputFileName},
    {"Good, good.  Do you have a preferred title for your article?", "",
     &ArticleSettings::Title},
    {"Would you like an author tag to be inserted?  If so, enter the authors name.", "",
     &ArticleSettings::Author},
    {"Right, now if you have a copyright or similar message to put at the bottom...", "",
     &ArticleSettings::CopyrightMessage},
    {"This is rather silly, but if you would like emotes like :) converted into",
     "emoticon images, please enter the letter y.",
     &ArticleSettings::EmoticonAnswer},
    {"OK, now what shall I output to?", "",
     &ArticleSettings::OutputFileName},
};

// The job file's lines, in their order (not the order of the questions).
constexpr std::string ArticleSettings::*kJobFileLines[] = {
    &ArticleSettings::InputFileName,
    &ArticleSettings::OutputFileName,
    &ArticleSettings::Title,
    &ArticleSettings::CopyrightMessage,
    &ArticleSettings::EmoticonAnswer,
    &ArticleSettings::Author,
};
// clang-format on

std::string Join(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (index > 0) joined += ' ';
    joined += arguments[index];
  }
  return joined;
}

// The page's buffers, handed whole to the output channel once it is open.
struct ChannelSink final : PageSink {
  explicit ChannelSink(services::TextFileChannels& channels) : Channels(channels) {}
  bool Take(std::string_view bytes) override {
    Channels.WriteText(Number, bytes, false);
    return Channels.LastErrorNumber() == ErrorNumber::Ok;
  }

  services::TextFileChannels& Channels;
  services::FileNumber Number = 0;
};

bool WantsEmoticons(std::string_view answer) {
  return !answer.empty() && LowerAscii(answer.front()) == 'y';
}

// The classic trap: "zem post.txt" takes the article for a job file, and its
// first line for the name of the article. When that name cannot be opened
// and the file reads like an article rather than six settings, one more line
// on the standard error points to the option mode.
constexpr std::string_view kArticleHint =
    "zem: to convert an article, use: zem -o post.html post.txt";

bool HoldsBracketTag(std::string_view line) {
  for (std::size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1)) {
    for (const TagRule& rule : TagRuleChain) {
      if (WindowMatches(line, at, rule.Match, true)) return true;
    }
  }
  return false;
}

// A job file holds six lines of settings and no forum code: more lines, or a
// bracket tag of the rules in one of them, make it an article.
bool ReadsLikeArticle(const ArticleSettings& settings, services::TextFileChannels& channels,
                      services::FileNumber jobFile) {
  for (const auto setting : kJobFileLines) {
    if (HoldsBracketTag(settings.*setting)) return true;
  }
  return !channels.IsAtEnd(jobFile);
}

}  // namespace

ConversionDriver::ConversionDriver(services::TextFileChannels& channels,
                                   services::ConsoleDialogue& dialogue, ProcessContext& process)
    : channels_(channels), dialogue_(dialogue), process_(process) {}

int ConversionDriver::Run(const std::vector<std::string>& arguments) {
  ChannelSink sink(channels_);
  // Pieces as large as the channel's buffer: the channel hands each one to
  // the file at once.
  ConversionHost host(sink, services::TextFileChannels::kOutputBufferSize);
  ConversionState& state = host.State();
  ArticleSettings& settings = state.Settings;
  // The job file stays open until the input has been opened, so that a
  // failure there can still tell whether it is an article (see
  // ReadsLikeArticle); it is closed before the page is opened.
  services::FileNumber jobFile = 0;

  auto console = [this](std::string_view line) { channels_.WriteText(kConsoleNumber, line, true); };
  auto fail = [&](std::string_view what, const std::string& name, std::string_view hint = {}) {
    console("Error attempting to " + std::string(what) + " the specified file \"" +
            channels_.ShownOnConsole(name) + "\", quitting.");
    if (!hint.empty()) process_.WriteErrorLine(hint);
    dialogue_.WaitForKey();
    channels_.CloseAllChannels();
    return kExitFailure;
  };

  if (Join(arguments).empty()) {
    console(kWelcome);
    for (const Question& question : kQuestions) {
      console(question.FirstLine);
      if (!question.SecondLine.empty()) console(question.SecondLine);
      dialogue_.PromptLine("", true, true);
      dialogue_.ReadAnswerItem(settings.*question.Setting);
      console("");
    }
  } else {
    console(kWelcome);
    console(kAttempting);
    const std::string& jobFileName = arguments.front();
    jobFile = channels_.NextFreeFileNumber();
    channels_.OpenChannel(jobFileName, ChannelMode::Input, jobFile);
    if (channels_.LastErrorNumber() != ErrorNumber::Ok) return fail("open", jobFileName);
    for (const auto setting : kJobFileLines) channels_.ReadLine(jobFile, settings.*setting);
    // Settings cut short by a read error would convert the wrong article.
    if (channels_.HasFailed(jobFile)) return fail("read", jobFileName);
  }

  // Input and output names are looked up beside the program, wherever it
  // was started from.
  process_.ChangeWorkingDirectory(platform::DirectoryOf(process_.ProgramFilePath()));

  state.InputChannel = channels_.NextFreeFileNumber();
  channels_.OpenChannel(settings.InputFileName, ChannelMode::Input, state.InputChannel);
  if (channels_.LastErrorNumber() != ErrorNumber::Ok) {
    const bool article = jobFile != 0 && ReadsLikeArticle(settings, channels_, jobFile);
    return fail("open", settings.InputFileName, article ? kArticleHint : std::string_view());
  }
  if (jobFile != 0) channels_.CloseChannel(jobFile);
  state.EmoticonsWanted = WantsEmoticons(settings.EmoticonAnswer);
  // A page that is the article itself, by any name, would replace the
  // article; one that is the file the console writes to would mix with the
  // console lines. Both are refused before anything is written.
  if (channels_.IsSameFile(state.InputChannel, settings.OutputFileName) ||
      channels_.IsConsoleOutput(settings.OutputFileName)) {
    return fail("open", settings.OutputFileName);
  }
  state.OutputChannel = sink.Number = channels_.NextFreeFileNumber();
  channels_.OpenChannel(settings.OutputFileName, ChannelMode::Output, state.OutputChannel);
  if (channels_.LastErrorNumber() != ErrorNumber::Ok) return fail("open", settings.OutputFileName);
  console(kConverting);

  // The services report a line too long for the memory left; what the
  // conversion itself keeps of a line can run out of memory too, and ends
  // the run the same way.
  bool outOfMemory = false;
  try {
    host.WriteHead();
    std::string spill;  // a line that the read pieces cut in two
    while (!channels_.IsAtEnd(state.InputChannel)) {
      // The lines that lie whole in the piece read go to the conversion in
      // one loop; the line that the piece cuts (and the last one) is read
      // alone.
      std::string_view lines = channels_.ReadWholeLines(state.InputChannel);
      if (lines.empty()) {
        host.ConvertLine(channels_.ReadLineView(state.InputChannel, spill));
        continue;
      }
      host.ConvertLines(lines);
    }
    host.Finish(false);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }

  // A page made from an article that could not be read whole is no page:
  // the old one stays.
  const bool readFailed = outOfMemory || channels_.HasFailed(state.InputChannel);
  channels_.CloseChannel(state.InputChannel);
  if (readFailed) {
    channels_.DiscardChannel(state.OutputChannel);
    return fail("read", settings.InputFileName);
  }
  channels_.CloseChannel(state.OutputChannel);
  if (channels_.LastErrorNumber() != ErrorNumber::Ok) return fail("write", settings.OutputFileName);
  console(kFinished);
  dialogue_.WaitForKey();
  return kExitSuccess;
}

}  // namespace zem::converter
