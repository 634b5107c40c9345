#include "converter/dialect.h"

namespace zem::converter {

// Only the classic table exists so far; it is what a conversion reads when
// no dialect is chosen.
class Dialect {};

std::shared_ptr<const Dialect> BuiltInDialect(std::string_view name) {
  if (name != "classic") return nullptr;
  static const auto classic = std::make_shared<const Dialect>();
  return classic;
}

std::shared_ptr<const Dialect> DialectWithTags(std::shared_ptr<const Dialect>, std::string_view,
                                               DialectError& error) {
  error = {0, "tags files are not supported yet"};
  return nullptr;
}

bool DialectHasTag(const Dialect&, std::string_view) {
  return false;
}

}  // namespace zem::converter
