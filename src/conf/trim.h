// White-space trimming for configuration text: removes Unicode White_Space
// characters (blank, tab, line ends, no-break space, ideographic space, ...)
// from both ends. A byte that is not valid UTF-8 is not white space and
// stops the trim.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_CONF_TRIM_H_
#define TARNWICK_CONF_TRIM_H_

#include <string_view>

namespace tarnwick::conf {

// A view into `s` without its leading and trailing white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_TRIM_H_
