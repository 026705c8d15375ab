// Arg: one argument of a formatted message. The system's messages pass a
// small set of kinds: text, signed and unsigned integers, floating point,
// booleans, errors, lists of text, durations and generic JSON values (the
// last only for %T). An Arg refers to text, lists and JSON values without
// copying them, so it must not outlive the full expression that made it.
#ifndef TARNWICK_FMT_ARG_H_
#define TARNWICK_FMT_ARG_H_

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "types/duration.h"
#include "types/json_value.h"

namespace tarnwick::fmt {

class Arg {
 public:
  enum class Kind { kString, kInt, kUint, kFloat, kBool, kError, kStrings, kDuration, kJson };

  Arg(std::string_view s) : kind_(Kind::kString), s_(s) {}    // NOLINT: implicit by design
  Arg(const std::string& s) : kind_(Kind::kString), s_(s) {}  // NOLINT
  Arg(const char* s) : kind_(Kind::kString), s_(s) {}         // NOLINT
  Arg(bool b) : kind_(Kind::kBool), i_(b ? 1 : 0) {}          // NOLINT
  // A char is a byte: %c prints the character of its code, %d the number.
  Arg(char c) : kind_(Kind::kUint), u_(static_cast<unsigned char>(c)) {}  // NOLINT
  template <std::signed_integral T>
  requires(!std::same_as<T, char>) Arg(T v) : kind_(Kind::kInt), i_(v) {}  // NOLINT
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Arg(T v) : kind_(Kind::kUint), u_(v) {}         // NOLINT
  Arg(double d) : kind_(Kind::kFloat), d_(d) {}                                    // NOLINT
  Arg(float d) : kind_(Kind::kFloat), d_(d) {}                                     // NOLINT
  Arg(error::Error e) : kind_(Kind::kError), err_(std::move(e)) {}                 // NOLINT
  Arg(const std::vector<std::string>& v) : kind_(Kind::kStrings), strings_(&v) {}  // NOLINT
  Arg(types::Duration d) : kind_(Kind::kDuration), i_(d.ns) {}                     // NOLINT
  // A JSON value, or a missing one (nullptr), for %T.
  Arg(const types::JsonValue& j) : kind_(Kind::kJson), json_(&j) {}  // NOLINT
  Arg(const types::JsonValue* j) : kind_(Kind::kJson), json_(j) {}   // NOLINT

  Kind kind() const { return kind_; }
  std::string_view str() const { return s_; }
  std::int64_t int_value() const { return i_; }
  std::uint64_t uint_value() const { return u_; }
  double float_value() const { return d_; }
  const error::Error& error() const { return err_; }
  const std::vector<std::string>& strings() const { return *strings_; }
  const types::JsonValue* json() const { return json_; }

 private:
  Kind kind_;
  std::string_view s_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
  error::Error err_;
  const std::vector<std::string>* strings_ = nullptr;
  const types::JsonValue* json_ = nullptr;
};

}  // namespace tarnwick::fmt

#endif  // TARNWICK_FMT_ARG_H_
