// Word-at-a-time byte tests with which the JSON reader and writer skip runs
// of bytes that need no attention, eight at a time. Each test gives a mask
// with the high bit of qualifying bytes set; it is exact about whether any
// byte qualifies and about which comes first (a borrow only runs upward from
// a byte that qualifies itself), while flags after the first may be wrong.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_PLUGIN_COMMS_BYTE_SCAN_H_
#define TARNWICK_PLUGIN_COMMS_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnwick::comms::internal {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes at `p`, the first in the lowest position.
inline std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Index of the first byte flagged in a non-zero `mask`.
inline std::size_t FirstFlagged(std::uint64_t mask) {
  return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

// Non-zero when some byte of `w` is below `n`. REQUIRES: n <= 128.
constexpr std::uint64_t HasLess(std::uint64_t w, std::uint8_t n) {
  return (w - kOnes * n) & ~w & kHighs;
}

// Non-zero when some byte of `w` equals `b`.
constexpr std::uint64_t HasByte(std::uint64_t w, std::uint8_t b) {
  return HasLess(w ^ (kOnes * b), 1);
}

// Non-zero when some byte of `w` is 0x80 or above.
constexpr std::uint64_t HasHigh(std::uint64_t w) { return w & kHighs; }

}  // namespace tarnwick::comms::internal

#endif  // TARNWICK_PLUGIN_COMMS_BYTE_SCAN_H_
