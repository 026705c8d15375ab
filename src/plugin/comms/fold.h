// Case-insensitive comparison of JSON keys with field names, by Unicode
// simple case folding (ICU's u_foldCase, default mappings) applied to each
// code point: "ID" matches "id", the Kelvin sign folds to k and the long s
// to s, while the dotless ı and the dotted İ fold to nothing but themselves.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_PLUGIN_COMMS_FOLD_H_
#define TARNWICK_PLUGIN_COMMS_FOLD_H_

#include <string_view>

namespace tarnwick::comms {

// True when `a` and `b` hold the same code points after simple case
// folding. Bytes that are not well-formed UTF-8 compare as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_FOLD_H_
