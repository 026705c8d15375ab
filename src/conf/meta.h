// Meta: what one record field's `conf` tag says, and getMeta, the reader of
// the tag grammar. A tag is a comma-separated list of items:
//   optional         an absent parameter without default is no error
//   name=X           match the parameter named X instead of the field name
//   range=MIN:MAX    bounds for numbers; either side may be empty
//   default=TEXT     the text used when the parameter is absent; it takes
//                    the whole rest of the tag, commas included, so it
//                    comes last
// Items may repeat; a later name or bound replaces an earlier one.
//
// Thread-safe: pure functions on values.
#ifndef TARNWICK_CONF_META_H_
#define TARNWICK_CONF_META_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace tarnwick::conf {

struct Meta {
  std::string name{};                         // the parameter name matched
  std::optional<std::string> defaultValue{};  // absent: no default
  bool optional = false;
  std::int64_t min = -1;  // -1: no lower bound (so -1 cannot be a bound)
  std::int64_t max = -1;  // -1: no upper bound
};

// Parses the tag of the field named `fieldName` into `out` (a fresh Meta
// first). Fails with "invalid conf tag '%s'" for an unknown item (printing
// its trimmed key) and with "invalid range format" for a range that is not
// two decimal bounds around one colon.
[[nodiscard]] error::Error getMeta(std::string_view fieldName, std::string_view tag, Meta& out);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_META_H_
