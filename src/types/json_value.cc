#include "types/json_value.h"

namespace tarnwick::types {

JsonValue::~JsonValue() {
  if (!is_array() && !is_object()) return;
  try {
    std::vector<JsonValue> pending;
    releaseChildren(pending);
    while (!pending.empty()) {
      JsonValue next = std::move(pending.back());
      pending.pop_back();
      next.releaseChildren(pending);
    }  // `next` owns no children any more when it is destroyed
  } catch (...) {
    // No memory for the list: whatever is left is released the ordinary,
    // recursive way. Each value's destructor catches its own failure, so
    // nothing escapes from here.
  }
}

void JsonValue::releaseChildren(std::vector<JsonValue>& out) {
  // use_count() == 1 means no other value, in any thread, refers to the
  // container: the children can be moved out. The containers are never
  // created const (see the constructors), so casting the const away is
  // sound.
  if (auto* a = std::get_if<ArrayPtr>(&v_); a && *a && a->use_count() == 1) {
    auto& items = const_cast<Array&>(**a);
    for (JsonValue& item : items) {
      if (item.is_array() || item.is_object()) out.push_back(std::move(item));
    }
  } else if (auto* o = std::get_if<ObjectPtr>(&v_); o && *o && o->use_count() == 1) {
    auto& members = const_cast<Object&>(**o);
    for (auto& member : members) {
      if (member.second.is_array() || member.second.is_object()) {
        out.push_back(std::move(member.second));
      }
    }
  }
  v_ = std::monostate{};
}

const JsonValue* JsonValue::Find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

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

}  // namespace tarnwick::types
