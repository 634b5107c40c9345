#include "converter/page_frame.h"

#include "converter/safe_markup.h"
#include "converter/written_markup.h"

namespace zem::converter {

template <typename Markup>
void WritePageHead(ConversionState& state) {
  const ArticleSettings& settings = state.Settings;
  WriteLine(state, "<html>");
  WriteLine(state, "<head>");
  Markup::WriteHeadExtras(state);
  // The kit's files by their names, after the kit's address when one is set
  // (written as the policy writes it, at the start of the conversion).
  const std::string& kit = state.Addresses.AssetPrefix;
  Write(state, "<link rel=\"stylesheet\" href=\"");
  Write(state, kit);
  WriteLine(state, "zem.css\" type=\"text/css\" />");
  Write(state, "<link rel=\"shortcut icon\" href=\"");
  Write(state, kit);
  WriteLine(state, "images/favicon.ico\" type=\"image/x-icon\" />");
  if (!settings.NoTitle) {
    Write(state, "<title>");
    Markup::WriteSetting(state, settings.Title);
    WriteLine(state, "</title>");
  }
  WriteLine(state, "</head>");
  WriteLine(state, "");
  WriteLine(state, "<body>");
  WriteLine(state, "<div class=\"main\">");
  WriteLine(state, "");
  if (!settings.NoTitle) {
    Write(state, "<h1>");
    Markup::WriteSetting(state, settings.Title);
    WriteLine(state, "</h1>");
  }
  if (!settings.Author.empty()) {
    Write(state, "<h5>by ");
    Markup::WriteSetting(state, settings.Author);
    WriteLine(state, "</h5>");
  }
  WriteLine(state, "");
}

template <typename Markup>
void WritePageFoot(ConversionState& state) {
  // The page is the head, the fragment and the foot: what closes the
  // fragment comes first.
  Markup::EndFragment(state);
  Markup::EndArticle(state);
  WriteLine(state, "");
  if (!state.Settings.CopyrightMessage.empty()) {
    Write(state, "<p><span class=\"copyright\">");
    Markup::WriteSetting(state, state.Settings.CopyrightMessage);
    WriteLine(state, "</span></p>");
  }
  WriteLine(state, "</div>");
  WriteLine(state, "</body>");
  WriteLine(state, "");
  WriteLine(state, "</html>");
}

template <typename Markup>
void EndFragment(ConversionState& state) {
  Markup::EndFragment(state);
}

#define ZEM_PAGE_STEPS(Markup)                           \
  template void WritePageHead<Markup>(ConversionState&); \
  template void WritePageFoot<Markup>(ConversionState&); \
  template void EndFragment<Markup>(ConversionState&);
ZEM_EACH_MARKUP(ZEM_PAGE_STEPS)
#undef ZEM_PAGE_STEPS

}  // namespace zem::converter
