// Unmarshal: fills an option record from configuration, matching each field
// of the record's description (conf/describe.h) by name against the child
// nodes of the tree's root, converting values by the field's kind, and, in
// strict mode, refusing any parameter that no field consumed.
//
//   Options opts;
//   if (error::Error err = conf::Unmarshal(privateOptions, &opts)) ...
//
// Input: nothing, a JSON value in the tree's JSON form (null counts as
// nothing), configuration text (conf::Text) or an existing tree (its used
// flags are cleared first). Mode: optional trailing values; the first must
// be a bool: true (the default) is strict, false lenient. The record is
// written in place; nothing is reset first, and after a failure the fields
// filled before it keep their new values.
//
// Values: booleans are exactly "true" or "false"; integers are decimal with
// an optional time suffix (s m h d w: ×1, 60, 3600, 86400, 604800), an empty
// value meaning 0, stored in the field's width keeping the low-order bits;
// floats are decimal; text is taken whole. Tag bounds apply after the
// suffix's multiplier.
//
// Every failure is a plain formatted error, outermost text one of
//   Invalid output parameter              Invalid mode parameter
//   Invalid input parameter of type %T    Cannot unmarshal JSON data: %s
//   Cannot read configuration: %s         Cannot assign configuration: %s
// each unwrapping to the error it carries.
//
// Thread-safe as far as its arguments are: a tree passed in must not be
// used by another thread during the call, since its used flags change.
#ifndef TARNWICK_CONF_UNMARSHAL_H_
#define TARNWICK_CONF_UNMARSHAL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <variant>

#include "conf/describe.h"
#include "conf/node.h"
#include "error/error.h"
#include "types/json_value.h"

namespace tarnwick::conf {

// Configuration text given as input; refers to the bytes without copying.
struct Text {
  explicit Text(std::string_view b) : bytes(b) {}
  std::string_view bytes;
};

// What Unmarshal reads from. Refers to text without copying, so it must
// not outlive the call it is made for.
class Input {
 public:
  Input() = default;                    // nothing
  Input(std::nullptr_t) {}              // NOLINT: nothing
  Input(const types::JsonValue& json);  // NOLINT: null is nothing
  Input(const types::JsonValue* json);  // NOLINT: nullptr is nothing
  Input(Text text) : v_(text.bytes) {}  // NOLINT
  Input(std::shared_ptr<Node> tree);    // NOLINT: null is nothing

  using Variant =
      std::variant<std::monostate, types::JsonValue, std::string_view, std::shared_ptr<Node>>;
  const Variant& get() const { return v_; }

 private:
  Variant v_;
};

namespace detail {

struct Mode {
  bool given = false;   // a mode value was passed
  bool isBool = false;  // ... and it was a bool
  bool strict = true;
};

inline Mode ModeOf() { return {}; }

template <class First, class... Rest>
Mode ModeOf(const First& first, const Rest&...) {
  if constexpr (std::is_same_v<std::remove_cvref_t<First>, bool>) {
    return {true, true, first};
  } else {
    return {true, false, true};
  }
}

// REQUIRES: `type` and `output` are both null or both set.
[[nodiscard]] error::Error unmarshal(const Input& input, const Type* type, void* output, Mode mode);

}  // namespace detail

template <class T, class... M>
[[nodiscard]] error::Error Unmarshal(const Input& input, T* output, const M&... mode) {
  if (output == nullptr) return detail::unmarshal(input, nullptr, nullptr, detail::ModeOf(mode...));
  return detail::unmarshal(input, &TypeOf<T>(), output, detail::ModeOf(mode...));
}

template <class... M>
[[nodiscard]] error::Error Unmarshal(const Input& input, std::nullptr_t, const M&... mode) {
  return detail::unmarshal(input, nullptr, nullptr, detail::ModeOf(mode...));
}

// Fills the record `output` described by `type` from the tree under `root`,
// then reports the first parameter nothing consumed.
[[nodiscard]] error::Error assignValues(const Type& type, void* output,
                                        const std::shared_ptr<Node>& root);

struct TimeSuffix {
  std::string_view text;        // without the suffix
  std::int64_t multiplier = 1;  // 1 when there is none
};

// Strips one lower-case time suffix (s m h d w) from the end of `text`.
TimeSuffix getTimeSuffix(std::string_view text);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_UNMARSHAL_H_
