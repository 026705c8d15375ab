// Decimal number readers for configuration values. They accept exactly:
//   ParseInt    an optional sign and decimal digits, within the int64 range;
//   ParseUint   decimal digits only (no sign), within the uint64 range;
//   ParseFloat  an optional sign, digits with an optional fraction and
//               exponent ("1.5", ".5", "1e3", "-2.5E-3"), or "inf",
//               "infinity" (with an optional sign) and "nan", in any letter
//               case. Hexadecimal forms and digit separators are refused.
// No blanks, no base prefix. A failure reads
//   strconv.ParseInt: parsing "TEXT": invalid syntax
//   strconv.ParseUint: parsing "TEXT": value out of range
// with TEXT quoted as %q prints it, and unwraps to ErrSyntax() or
// ErrRange().
//
// Thread-safe: pure functions.
#ifndef TARNWICK_CONF_NUMBER_H_
#define TARNWICK_CONF_NUMBER_H_

#include <cstdint>
#include <string_view>

#include "error/error.h"

namespace tarnwick::conf {

// "invalid syntax" and "value out of range"; shared values.
const error::Error& ErrSyntax();
const error::Error& ErrRange();

struct IntResult {
  // 0 after a syntax error; the nearest limit after a range error.
  std::int64_t value = 0;
  error::Error err;
};

struct UintResult {
  std::uint64_t value = 0;  // 0 after a syntax error, the maximum after a range error
  error::Error err;
};

struct FloatResult {
  double value = 0;  // 0 after a syntax error, ±infinity after a range error
  error::Error err;
};

IntResult ParseInt(std::string_view s);
UintResult ParseUint(std::string_view s);
// Magnitudes too small for a double read as 0 (or the nearest subnormal)
// without an error; too large ones fail with ErrRange().
FloatResult ParseFloat(std::string_view s);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_NUMBER_H_
