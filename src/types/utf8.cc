/*
 * Decodes and encodes UTF-8 one rune at a time. DecodeRune checks the lead byte's range and then
 * each continuation byte. For any ill-formed start it returns U+FFFD with size 1, so callers step
 * on by one byte. DecodeLastRune and ValidUTF8 are built on DecodeRune, and AppendRune is the
 * encoder.
 */
#include "types/utf8.h"

namespace tarnwick::types {

DecodedRune DecodeRune(std::string_view s, std::size_t pos) {
  const std::size_t n = s.size() - pos;
  if (n == 0) return {kRuneError, 0, false};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + pos);
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  constexpr DecodedRune kBad{kRuneError, 1, false};
  // True only when byte i exists and has the 10xxxxxx form, so a sequence cut off by the end of s
  // is ill-formed and is never read past the end.
  auto cont = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  // The leads C0 and C1 are left out because they could only encode values below 0x80; they fall
  // through to kBad.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return kBad;
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return kBad;
    const unsigned char b1 = p[1];
    if (b0 == 0xE0 && b1 < 0xA0) return kBad;  // over-long
    if (b0 == 0xED && b1 > 0x9F) return kBad;  // surrogate
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (p[2] & 0x3F)), 3,
            true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return kBad;
    const unsigned char b1 = p[1];
    if (b0 == 0xF0 && b1 < 0x90) return kBad;  // over-long
    if (b0 == 0xF4 && b1 > 0x8F) return kBad;  // above U+10FFFF
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                  (p[3] & 0x3F)),
            4, true};
  }
  // Reached by stray continuation bytes 0x80 to 0xBF and by leads above 0xF4.
  return kBad;
}

DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0, false};
  // A rune is at most four bytes; find the last start byte within reach.
  std::size_t start = s.size() - 1;
  // The scan back stops at s.size()-4 at the earliest. For "a\x80" it steps from the 0x80 back to
  // 'a', which decodes to one byte and ends short of the end, so the result is U+FFFD of size 1,
  // covering only the last byte.
  const std::size_t lim = s.size() >= 4 ? s.size() - 4 : 0;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  DecodedRune r = DecodeRune(s, start);
  if (start + r.size != s.size()) return {kRuneError, 1, false};
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  // U+00E9, for example, takes the two-byte branch: 0xC0|3 and 0x80|0x29 give C3 A9.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool ValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII bytes skip the decoder call; an empty string is valid.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune r = DecodeRune(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

}  // namespace tarnwick::types
