// The formatter behind every message of the system, speaking the printf
// verbs its texts are written in: %s %d %c %f (%.2f) %q %v %w %T %x %t %%.
// The rules (Go-style verbs, %q quoting, list and duration printing, the
// %!verb(kind=value) markers) are the agent's own and no C++ library
// reproduces them to the letter, so the formatter is hand-written.
//
// A wrong verb, a missing or an extra argument never fails: the text shows a
// visible marker in its place (%!d(string=x), %!s(MISSING),
// %!(EXTRA int=1)).
//
// Thread-safe: pure functions.
#ifndef TARNWICK_FMT_FORMAT_H_
#define TARNWICK_FMT_FORMAT_H_

#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "fmt/arg.h"

namespace tarnwick::fmt {

// Appends `format` filled with `args` to `out`.
void Append(std::string& out, std::string_view format, std::span<const Arg> args);

inline std::string Format(std::string_view format, std::span<const Arg> args) {
  std::string out;
  Append(out, format, args);
  return out;
}

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Format(format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    return Format(format, list);
  }
}

// An error whose text is exactly the formatted message, not brought to the
// agent's style. When the format holds %w, the error given for it stays
// reachable through Unwrap.
error::Error FormatError(std::string_view format, std::span<const Arg> args);

template <class... A>
error::Error Errorf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatError(format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    return FormatError(format, list);
  }
}

}  // namespace tarnwick::fmt

#endif  // TARNWICK_FMT_FORMAT_H_
