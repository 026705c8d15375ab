// Word-at-a-time byte tests with which the JSON reader and writer skip runs
// of bytes that need no attention, eight at a time. Each test answers
// exactly whether any byte of the word qualifies; which byte it is, the
// caller finds with a byte loop.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_PLUGIN_COMMS_BYTE_SCAN_H_
#define TARNWICK_PLUGIN_COMMS_BYTE_SCAN_H_

#include <cstdint>
#include <cstring>

namespace tarnwick::comms::internal {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes at `p`, in any order (the tests do not care).
inline std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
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
