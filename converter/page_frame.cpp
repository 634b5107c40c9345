#include "converter/page_frame.h"

#include "converter/safe_markup.h"

namespace zem::converter {

namespace {

// The settings reach the page as they are, or in the safe mode as clean
// text.
void WriteSetting(ConversionState& state, std::string_view setting) {
  if (state.Safe) {
    std::string buffer;
    WriteEscapedText(state, CleanText(setting, buffer));
  } else {
    Write(state, setting);
  }
}

}  // namespace

void WritePageHead(ConversionState& state) {
  const ArticleSettings& settings = state.Settings;
  WriteLine(state, "<html>");
  WriteLine(state, "<head>");
  if (state.Safe) {
    WriteLine(state, kSafeCharset);
    WriteLine(state, kSafePolicy);
  }
  WriteLine(state, "<link rel=\"stylesheet\" href=\"zem.css\" type=\"text/css\" />");
  WriteLine(state,
            "<link rel=\"shortcut icon\" href=\"images/favicon.ico\" type=\"image/x-icon\" />");
  Write(state, "<title>");
  WriteSetting(state, settings.Title);
  WriteLine(state, "</title>");
  WriteLine(state, "</head>");
  WriteLine(state, "");
  WriteLine(state, "<body>");
  WriteLine(state, "<div class=\"main\">");
  WriteLine(state, "");
  Write(state, "<h1>");
  WriteSetting(state, settings.Title);
  WriteLine(state, "</h1>");
  if (!settings.Author.empty()) {
    Write(state, "<h5>by ");
    WriteSetting(state, settings.Author);
    WriteLine(state, "</h5>");
  }
  WriteLine(state, "");
}

void WritePageFoot(ConversionState& state) {
  if (!state.Safe) {
    WriteLine(state, "</p>");
  } else {
    // Whatever the article left open is closed here; the last to close is
    // the first paragraph, with the very "</p>" of the written foot (none
    // when the article has no line).
    CloseAllElements(state);
  }
  WriteLine(state, "");
  if (!state.Settings.CopyrightMessage.empty()) {
    Write(state, "<p><span class=\"copyright\">");
    WriteSetting(state, state.Settings.CopyrightMessage);
    WriteLine(state, "</span></p>");
  }
  WriteLine(state, "</div>");
  WriteLine(state, "</body>");
  WriteLine(state, "");
  WriteLine(state, "</html>");
}

void EndFragment(ConversionState& state) {
  if (state.Safe) CloseAllElements(state);
}

}  // namespace zem::converter
