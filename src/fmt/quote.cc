/*
 * Implements %q quoting. AppendQuoted walks the text rune by rune, copying the runes IsPrint
 * accepts and escaping the rest. IsPrint decides non-ASCII runes by their ICU general category.
 */
#include "fmt/quote.h"

#include <unicode/uchar.h>

#include "types/utf8.h"

namespace tarnwick::fmt {

bool IsPrint(char32_t r) {
  // In ASCII, only 0x20 through 0x7E are printable, so the space counts and DEL does not.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  constexpr std::uint32_t kPrintable =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & kPrintable) != 0;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, char prefix, std::uint32_t v, int digits) {
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(v >> shift) & 0xF]);
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const types::DecodedRune d = types::DecodeRune(s, i);
    const char32_t r = d.rune;
    if (!d.valid) {
      // An invalid byte is escaped on its own and the scan moves one byte, so a byte of 0xFF
      // prints as \xff and decoding resumes at the next byte.
      AppendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (IsPrint(r)) {
      out.append(s.substr(i, d.size));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < ' ' || r == 0x7F) {
            AppendHexEscape(out, 'x', r, 2);
          } else if (r < 0x10000) {
            AppendHexEscape(out, 'u', r, 4);
          } else {
            AppendHexEscape(out, 'U', r, 8);
          }
      }
    }
    i += d.size;
  }
  out.push_back('"');
}

}  // namespace tarnwick::fmt
