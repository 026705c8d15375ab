// Time stamps in RFC 3339 form with fractional seconds: the fraction only
// when it is not zero, trailing zeros dropped; "Z" at a zero offset, else
// +hh:mm or -hh:mm (2025-03-04T05:06:07.12345+01:00).
//
// Thread-safe: pure functions (LocalNow reads the process's time zone).
#ifndef TARNWICK_TYPES_RFC3339_H_
#define TARNWICK_TYPES_RFC3339_H_

#include <cstdint>
#include <string>

namespace tarnwick::types {

// REQUIRES: 0 <= nsec < 1e9.
std::string FormatRFC3339Nano(std::int64_t unix_sec, std::int32_t nsec,
                              std::int32_t utc_offset_sec);

// The current wall-clock time in the local zone.
std::string LocalNowRFC3339Nano();

}  // namespace tarnwick::types

#endif  // TARNWICK_TYPES_RFC3339_H_
