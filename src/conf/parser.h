// The reader of configuration text: lines of name=value, "#" comments and
// Include directives, read into a configuration tree.
//
//   # a comment
//   Timeout = 30
//   Plugins.X.Binary=/usr/bin/x
//   Include=/etc/agent.d/*.conf
//
// Each line is trimmed of white space; a trimmed line may hold at most 2048
// bytes (comments included) and must be valid UTF-8 (comments exempt).
// Names consist of ASCII letters, digits, "_" and "."; the value is the
// trimmed text after the first "=". Every parameter lands in the tree of
// the root, whichever file it came from, with its line in that file. Texts
// nest ten deep at most: an Include met at level 10 fails.
//
// Not thread-safe: one text is read into one tree by one thread.
#ifndef TARNWICK_CONF_PARSER_H_
#define TARNWICK_CONF_PARSER_H_

#include <string>
#include <string_view>

#include "conf/node.h"
#include "error/error.h"

namespace tarnwick::conf {

// The number of bytes a trimmed line may hold.
inline constexpr std::size_t kMaxLineBytes = 2048;
// The deepest level at which text is read; an Include there fails.
inline constexpr int kMaxIncludeLevel = 10;

// Reads `text` into the tree under `root`, one level deeper than the root's
// current `level`. On failure the tree is to be dropped.
[[nodiscard]] error::Error parseConfig(Node& root, std::string_view text);

struct ParsedLine {
  std::string_view name;   // trimmed, validated
  std::string_view value;  // trimmed; may be empty
  error::Error err;        // "missing assignment operator", "missing variable name" or a name error
};

// Splits one trimmed line at its first "=".
ParsedLine parseLine(std::string_view line);

// Null, or "invalid character '%c' at position %d" for the first byte of
// `name` that is not an ASCII letter, digit, "_" or "." (the byte printed
// as the Latin-1 character of its value, the position counted from 1).
[[nodiscard]] error::Error validateParameterName(std::string_view name);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_PARSER_H_
