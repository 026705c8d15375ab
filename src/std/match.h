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
#ifndef TARNWICK_STD_MATCH_H_
#define TARNWICK_STD_MATCH_H_

#include <string_view>

#include "errs/error.h"

namespace tarnwick::std_::filepath {

// "syntax error in pattern"; one shared value, comparable with errs::Is.
const errs::Error& ErrBadPattern();

struct MatchResult {
  bool matched = false;
  errs::Error err;  // ErrBadPattern() for a malformed pattern
};

MatchResult Match(std::string_view pattern, std::string_view name);

}  // namespace tarnwick::std_::filepath

#endif  // TARNWICK_STD_MATCH_H_
