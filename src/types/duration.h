// Duration: a signed 64-bit count of nanoseconds, and its text form
// (72h3m0.5s, 1.5s, 500ms, 1µs, 0s: hours, minutes and seconds with unit
// letters, leading zero units left out; units below a second for shorter
// spans).
//
// Thread-safe: a plain value.
#ifndef TARNWICK_TYPES_DURATION_H_
#define TARNWICK_TYPES_DURATION_H_

#include <cstdint>
#include <string>

namespace tarnwick::types {

struct Duration {
  std::int64_t ns = 0;

  static constexpr std::int64_t kSecond = 1'000'000'000;

  // `seconds` × 1e9, clamped to the int64 range instead of overflowing.
  static Duration Seconds(std::int64_t seconds);

  std::string String() const;

  friend constexpr bool operator==(Duration a, Duration b) { return a.ns == b.ns; }
};

}  // namespace tarnwick::types

#endif  // TARNWICK_TYPES_DURATION_H_
