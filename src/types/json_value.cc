#include "types/json_value.h"

namespace tarnwick::types {

namespace {

// The containers whose last owner is going and whose nested containers
// are still to be taken apart, for the outermost deleter running on this
// thread; null while none runs.
thread_local std::vector<JsonValue>* t_pending = nullptr;

// Moves the nested containers of `children` (values of one container
// nobody else owns any more) to the pending list, so that destroying the
// container does not recurse into them. One that does not fit for want of
// memory stays and goes the recursive way.
template <class Range, class Get>
void takeNested(Range& children, Get get) {
  for (auto& child : children) {
    JsonValue& v = get(child);
    if (!v.is_array() && !v.is_object()) continue;
    try {
      t_pending->push_back(std::move(v));
    } catch (...) {
      return;
    }
  }
}

// Destroys `container` after moving its nested containers out. The
// outermost call on a thread then destroys what was moved out, one at a
// time; their deleters add to the same list instead of recursing.
template <class Container, class Get>
void dispose(Container* container, Get get) {
  if (t_pending != nullptr) {
    takeNested(*container, get);
    delete container;
    return;
  }
  std::vector<JsonValue> pending;
  t_pending = &pending;
  takeNested(*container, get);
  delete container;
  while (!pending.empty()) {
    JsonValue next = std::move(pending.back());
    pending.pop_back();
  }  // `next` goes here: a last owner's deleter adds its children to `pending`
  t_pending = nullptr;
}

}  // namespace

JsonValue::JsonValue(Array a) : v_(ArrayPtr(new Array(std::move(a)), ArrayDeleter())) {}

JsonValue::JsonValue(Object o) : v_(ObjectPtr(new Object(std::move(o)), ObjectDeleter())) {}

void JsonValue::ArrayDeleter::operator()(Array* a) const {
  dispose(a, [](JsonValue& v) -> JsonValue& { return v; });
}

void JsonValue::ObjectDeleter::operator()(Object* o) const {
  dispose(o, [](std::pair<const std::string, JsonValue>& m) -> JsonValue& { return m.second; });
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
