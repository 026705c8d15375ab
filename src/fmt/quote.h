// Quote: text between double quotes with backslash escapes, as %q prints it.
// Printable characters (letters, marks, numbers, punctuation, symbols and
// the ASCII blank, from ICU's Unicode 15.0 tables) stay as they are; the
// quote and the backslash are escaped; \a \b \f \n \r \t \v have short
// forms; other control bytes print as \xNN, other unprintable characters as
// \uXXXX or \UXXXXXXXX; each byte that is not valid UTF-8 prints as \xNN.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_FMT_QUOTE_H_
#define TARNWICK_FMT_QUOTE_H_

#include <string>
#include <string_view>

namespace tarnwick::fmt {

void AppendQuoted(std::string& out, std::string_view s);

inline std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

// True for the characters %q prints as they are.
bool IsPrint(char32_t r);

}  // namespace tarnwick::fmt

#endif  // TARNWICK_FMT_QUOTE_H_
