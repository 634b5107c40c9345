// What the operator of a site chooses about the addresses a page holds: where
// the site kit lives, the attributes of links that lead to other sites, and a
// hook that sees every link and picture address of the article and may keep,
// replace or drop it. Set once before a conversion; by default the kit's
// files are named relative to the page and the addresses are the article's,
// and only the safe mode's links to other sites get a rel.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zem::converter {

// The kinds of the addresses the hook is shown (the values of zem.h's
// zem_address_kind).
enum class AddressKind : int { Link = 0, Mail = 1, Picture = 2 };
// What the hook does with one (zem.h's zem_rewrite_action).
enum class RewriteAction : int { Keep = 0, Replace = 1, Drop = 2 };

// The hook, in the form of zem.h's zem_rewrite.
using RewriteFunction = int (*)(void* context, int kind, const char* address, std::size_t length,
                                const char** replacement, std::size_t* replacementLength);

// The operator's settings, as the interfaces give them.
struct AddressSettings {
  // The address of the kit; empty: the kit's names relative to the page.
  std::string Assets;
  // The rel of links to other sites; none: the mode's default ("nofollow
  // ugc" in the safe mode, none otherwise); empty: none.
  std::optional<std::string> LinkRel;
  // The target of links to other sites; empty: none.
  std::string LinkTarget;
  RewriteFunction Rewrite = nullptr;
  void* RewriteContext = nullptr;
};

// What the conversion writes of those settings, worked out once.
struct AddressMarkup {
  // The kit's address as written before a kit file's name: "" or ending with
  // "/", escaped for an attribute in the safe mode.
  std::string AssetPrefix;
  // Written into the start tag of a link to another site, right after its
  // href: " rel=\"...\" target=\"...\"" (what is chosen), escaped; empty
  // for none.
  std::string OtherSiteAttributes;
  RewriteFunction Rewrite = nullptr;
  void* RewriteContext = nullptr;
  // A replacement of the hook's, held while it is written.
  std::string Replacement;
  // The markup of each emoticon row, in table order, when the pictures are
  // taken from the kit's address (and in the safe mode carry an alt with the
  // group's own text instead of the rel). Empty: the table's markup, or with
  // EmoticonAltText the alt form of AltTextEmoticonMarkup.
  std::vector<std::string> EmoticonMarkup;
  // The pictures from the kit beside the page carry their group as alt text.
  bool EmoticonAltText = false;
};

// The markup of an emoticon row (its index in the table) with the group as
// alt text and the picture beside the page, made when the program is built:
// a conversion with the default kit writes it without working it out.
std::string_view AltTextEmoticonMarkup(std::size_t row);

// What the conversion writes of the settings. `altText`: the emoticon
// pictures carry their group as alt text (the safe mode; a dialect may ask
// for it too).
AddressMarkup MarkupOf(const AddressSettings& settings, bool safe, bool altText);

// Whether a link to the address leaves the site: it names a scheme other
// than mailto, or begins with two slashes (another host). Relative addresses
// and mail links stay. (Blanks and controls at the ends, and tabs and line
// breaks inside, are passed over as a browser's URL parser does.)
bool LeavesTheSite(std::string_view address);

// The address to write for one the article holds (and that passed the mode's
// checks): the hook's choice, its replacement checked as the safe mode checks
// the article's addresses; none when the hook dropped it or its replacement
// is refused, so that the tag stays text. Without a hook the address itself.
std::optional<std::string_view> RewrittenAddress(AddressMarkup& markup, AddressKind kind,
                                                 std::string_view address);

}  // namespace zem::converter
