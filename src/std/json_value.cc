/*
 * Lookup, type naming and equality for a JSON value of one of six kinds; each function reads the
 * kind first and then only the matching accessor.
 */
#include "std/json_value.h"

namespace tarnwick::std_ {

// Null both for a value that is not an object and for an absent key.
const JsonValue* JsonValue::Find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// Kinds are named as Go prints the types its JSON decoder produces, so every number reads float64.
std::string_view JsonValue::TypeName() const {
  switch (kind()) {
    case Kind::kNull: return "<nil>";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "float64";
    case Kind::kString: return "string";
    case Kind::kArray: return "[]interface {}";
    case Kind::kObject: return "map[string]interface {}";
  }
  return "<nil>";
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  // Kinds are checked first, so each case may call the accessors of both values.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonValue::Kind::kNull: return true;
    case JsonValue::Kind::kBool: return a.as_bool() == b.as_bool();
    case JsonValue::Kind::kNumber: return a.as_number() == b.as_number();
    case JsonValue::Kind::kString: return a.as_string() == b.as_string();
    case JsonValue::Kind::kArray: return a.as_array() == b.as_array();
    case JsonValue::Kind::kObject: return a.as_object() == b.as_object();
  }
  return false;
}

}  // namespace tarnwick::std_
