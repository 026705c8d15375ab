// JsonValue: a JSON value of any shape, as the wire reader produces it for
// the plugin's private options. Objects are maps from key text to value,
// arrays are lists, numbers are double-precision floating point; JSON null
// (and "no value at all") is the null kind.
//
// Values are immutable once built; arrays and objects are shared, so copies
// are cheap. Thread-safety: any number of threads may read one value, and
// copies of one value may be made, read and destroyed on different threads
// at once, as with std::shared_ptr.
//
// Destroying the last owner of a container takes nested arrays and objects
// apart in a loop, not by recursion, so that values nested thousands deep
// (configuration trees in their JSON form) cannot exhaust the stack on the
// way out. The loop runs in the shared pointer's deleter, which runs once,
// after every other owner has let go: the container is then ours alone,
// whichever thread held it last.
#ifndef TARNWICK_TYPES_JSON_VALUE_H_
#define TARNWICK_TYPES_JSON_VALUE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::types {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue, std::less<>>;

  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  JsonValue() = default;  // null
  explicit JsonValue(bool b) : v_(b) {}
  explicit JsonValue(double d) : v_(d) {}
  explicit JsonValue(std::string s) : v_(std::move(s)) {}
  explicit JsonValue(const char* s) : v_(std::string(s)) {}
  explicit JsonValue(Array a);
  explicit JsonValue(Object o);

  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  ~JsonValue() = default;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // REQUIRES: the value is of the accessor's kind.
  bool as_bool() const { return std::get<bool>(v_); }
  double as_number() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return *std::get<ArrayPtr>(v_); }
  const Object& as_object() const { return *std::get<ObjectPtr>(v_); }

  // The member `key` of an object, or nullptr when this is not an object or
  // has no such member.
  const JsonValue* Find(std::string_view key) const;

  // The kind name of this value as messages print it with %T:
  // "map[string]interface {}", "[]interface {}", "string", "float64",
  // "bool" or "<nil>".
  std::string_view TypeName() const;

  // Kind name of a member that may be missing (nullptr prints "<nil>").
  static std::string_view TypeName(const JsonValue* v) {
    return v ? v->TypeName() : std::string_view("<nil>");
  }

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  using ArrayPtr = std::shared_ptr<const Array>;
  using ObjectPtr = std::shared_ptr<const Object>;

  // The deleters of the shared containers (json_value.cc).
  struct ArrayDeleter {
    void operator()(Array* a) const;
  };
  struct ObjectDeleter {
    void operator()(Object* o) const;
  };

  // Alternative order matches Kind.
  std::variant<std::monostate, bool, double, std::string, ArrayPtr, ObjectPtr> v_;
};

}  // namespace tarnwick::types

#endif  // TARNWICK_TYPES_JSON_VALUE_H_
