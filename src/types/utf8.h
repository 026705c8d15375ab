// UTF-8 decoding and encoding with the replacement rules used throughout the
// system: a byte that does not begin a well-formed sequence (surrogates and
// over-long forms included) decodes to U+FFFD and decoding resumes at the
// next byte. ICU's decoders consume the maximal ill-formed subpart instead,
// which yields a different count of U+FFFD, so this small decoder is ours.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_TYPES_UTF8_H_
#define TARNWICK_TYPES_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::types {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;     // kRuneError for an invalid byte
  std::size_t size;  // bytes consumed: 1 for an invalid byte, 0 only at end
  bool valid;        // false when the byte at the position is not well-formed UTF-8
};

// Decodes the rune starting at `pos`.
// REQUIRES: pos <= s.size(); at pos == s.size() the result has size 0.
DecodedRune DecodeRune(std::string_view s, std::size_t pos);

// Decodes the last rune of `s` (size 0 when `s` is empty).
DecodedRune DecodeLastRune(std::string_view s);

// Appends the UTF-8 form of `r`; surrogates and runes above U+10FFFF are
// written as U+FFFD.
void AppendRune(std::string& out, char32_t r);

// True when every byte of `s` belongs to a well-formed sequence.
bool ValidUTF8(std::string_view s);

}  // namespace tarnwick::types

#endif  // TARNWICK_TYPES_UTF8_H_
