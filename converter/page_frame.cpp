#include "converter/page_frame.h"

namespace zem::converter {

void WritePageHead(ConversionState& state) {
  const ArticleSettings& settings = state.Settings;
  WriteLine(state, "<html>");
  WriteLine(state, "<head>");
  WriteLine(state, "<link rel=\"stylesheet\" href=\"zem.css\" type=\"text/css\" />");
  WriteLine(state,
            "<link rel=\"shortcut icon\" href=\"images/favicon.ico\" type=\"image/x-icon\" />");
  Write(state, "<title>");
  Write(state, settings.Title);
  WriteLine(state, "</title>");
  WriteLine(state, "</head>");
  WriteLine(state, "");
  WriteLine(state, "<body>");
  WriteLine(state, "<div class=\"main\">");
  WriteLine(state, "");
  Write(state, "<h1>");
  Write(state, settings.Title);
  WriteLine(state, "</h1>");
  if (!settings.Author.empty()) {
    Write(state, "<h5>by ");
    Write(state, settings.Author);
    WriteLine(state, "</h5>");
  }
  WriteLine(state, "");
}

void WritePageFoot(ConversionState& state) {
  WriteLine(state, "</p>");
  WriteLine(state, "");
  if (!state.Settings.CopyrightMessage.empty()) {
    Write(state, "<p><span class=\"copyright\">");
    Write(state, state.Settings.CopyrightMessage);
    WriteLine(state, "</span></p>");
  }
  WriteLine(state, "</div>");
  WriteLine(state, "</body>");
  WriteLine(state, "");
  WriteLine(state, "</html>");
}

}  // namespace zem::converter
