/*
 * Trims white space from both ends of a view without copying. ASCII bytes are tested directly;
 * bytes from 0x80 up are decoded as UTF-8 and tested against the ICU White_Space property.
 */
#include "conf/trim.h"

#include <unicode/uchar.h>

#include "types/utf8.h"

namespace tarnwick::conf {
namespace {

bool IsAsciiSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The Unicode White_Space property (from the tables built into libicuuc).
bool IsSpace(const types::DecodedRune& d) {
  // An invalid sequence is never space, so a bad byte ends the trim.
  return d.valid && u_isUWhiteSpace(static_cast<UChar32>(d.rune)) != 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto c = static_cast<unsigned char>(s[begin]);
    // ASCII is handled here, so multi-byte decoding runs only on bytes from 0x80 up.
    if (c < 0x80) {
      if (!IsAsciiSpace(c)) break;
      ++begin;
      continue;
    }
    const types::DecodedRune d = types::DecodeRune(s, begin);
    if (!IsSpace(d)) break;
    begin += d.size;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!IsAsciiSpace(c)) break;
      --end;
      continue;
    }
    // Decoding only the untrimmed span keeps the backward scan from stepping into bytes already
    // trimmed at the front.
    const types::DecodedRune d = types::DecodeLastRune(s.substr(begin, end - begin));
    if (!IsSpace(d)) break;
    end -= d.size;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tarnwick::conf
