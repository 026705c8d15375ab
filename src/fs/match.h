// File-name pattern matching as configuration includes use it:
//   *        any run of characters other than '/' (a leading '.' included)
//   ?        any one character other than '/'
//   [...]    one character of a class of characters and ranges (a-z);
//            [^...] negates; within a class '\' escapes the next character,
//            and '-' or ']' must be escaped to stand for themselves
//   \c       the character c itself
// A pattern must match the whole name. A malformed pattern (an unclosed or
// empty class, a range without an end, a trailing backslash) is reported
// whatever the name.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_FS_MATCH_H_
#define TARNWICK_FS_MATCH_H_

#include <string_view>

#include "error/error.h"

namespace tarnwick::fs {

// "syntax error in pattern"; one shared value, comparable with error::Is.
const error::Error& ErrBadPattern();

struct MatchResult {
  bool matched = false;
  error::Error err;  // ErrBadPattern() for a malformed pattern
};

MatchResult Match(std::string_view pattern, std::string_view name);

}  // namespace tarnwick::fs

#endif  // TARNWICK_FS_MATCH_H_
