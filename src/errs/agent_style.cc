// agentErrorString: brings an error text to the agent's style.
#include <unicode/uchar.h>

#include "errs/errors.h"
#include "types/utf8.h"

namespace tarnwick::errs {
namespace {

// The Unicode White_Space property (from the tables built into libicuuc).
bool IsWhiteSpace(char32_t r) { return u_isUWhiteSpace(static_cast<UChar32>(r)) != 0; }

}  // namespace

std::string agentErrorString(std::string_view text) {
  // 1. Trim White_Space code points at both ends (invalid bytes are not
  //    white space and stop the trim).
  std::size_t begin = 0;
  while (begin < text.size()) {
    const types::DecodedRune d = types::DecodeRune(text, begin);
    if (!d.valid || !IsWhiteSpace(d.rune)) break;
    begin += d.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const types::DecodedRune d = types::DecodeLastRune(text.substr(begin, end - begin));
    if (!d.valid || !IsWhiteSpace(d.rune)) break;
    end -= d.size;
  }
  text = text.substr(begin, end - begin);
  if (text.empty()) return {};

  // 2. Re-encode, every invalid byte becoming U+FFFD, the first code point
  //    replaced by its simple upper-case mapping (not the title case).
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    const types::DecodedRune d = types::DecodeRune(text, i);
    if (first) {
      types::AppendRune(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(d.rune))));
      first = false;
    } else if (d.valid) {
      out.append(text.substr(i, d.size));
    } else {
      types::AppendRune(out, types::kRuneError);
    }
    i += d.size;
  }

  // 3. One full stop at the end.
  if (out.back() != '.') out.push_back('.');
  return out;
}

}  // namespace tarnwick::errs
