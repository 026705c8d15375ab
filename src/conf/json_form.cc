/*
 * Converts between a configuration tree and its JSON object form, in both directions. Reading
 * starts at setObjectNode, which takes the line, the name and the "Nodes" array in that order and
 * hands each element to addObject. addObject makes a child node (back through setObjectNode) or a
 * Value (through setObjectValue, which base64-decodes the text). ToJSON walks a tree the other
 * way. The first error ends reading and is returned unchanged through every level.
 */
#include "conf/json_form.h"

#include <cmath>
#include <limits>

#include "conf/base64.h"
#include "fmt/format.h"

namespace tarnwick::conf {
namespace {

using types::JsonValue;

// Truncation toward zero; a number beyond the int64 range takes the nearest
// limit rather than an undefined value.
std::int64_t TruncateLine(double d) {
  // NaN fails both comparisons below, and casting it is undefined, so it must be caught first.
  if (std::isnan(d)) return 0;
  // 2^63 is exact as a double, while int64 max is not, so ">=" catches every value too large;
  // -2^63 itself casts exactly, hence the strict "<" below. Example: 1e19 gives max.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (d < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  // Example: -2.7 becomes -2 and 3.9 becomes 3.
  return static_cast<std::int64_t>(d);
}

error::Error ReadLine(const JsonValue& object, std::int64_t& line) {
  const JsonValue* v = object.Find("Line");
  // A missing member and a member that is not a number take the same error.
  if (v == nullptr || !v->is_number()) return fmt::Errorf("invalid line attribute type %T", v);
  line = TruncateLine(v->as_number());
  return nullptr;
}

}  // namespace

error::Error setObjectNode(Node& node, const JsonValue& object) {
  if (error::Error err = ReadLine(object, node.Line)) return err;
  const JsonValue* name = object.Find("Name");
  if (name == nullptr || !name->is_string()) return fmt::Errorf("invalid node name type %T", name);
  node.Name = name->as_string();
  const JsonValue* nodes = object.Find("Nodes");
  if (nodes == nullptr || !nodes->is_array()) {
    return fmt::Errorf("invalid node children type %T", nodes);
  }
  // Elements are appended in array order. A failing element stops the loop, and the elements
  // before it stay appended.
  for (const JsonValue& element : nodes->as_array()) {
    if (error::Error err = addObject(node, element)) return err;
  }
  return nullptr;
}

error::Error addObject(Node& parent, const JsonValue& element) {
  if (!element.is_object()) return fmt::Errorf("invalid object type %T", element);
  // Any "Nodes" member makes a node, even a non-array one, which setObjectNode then refuses.
  if (element.Find("Nodes") != nullptr) {
    auto child = std::make_shared<Node>();
    child->parent = &parent;
    if (error::Error err = setObjectNode(*child, element)) return err;
    // The child is appended only after it has been filled, so a failure leaves `parent` without
    // it.
    parent.Nodes.emplace_back(std::move(child));
    return nullptr;
  }
  auto value = std::make_shared<Value>();
  if (error::Error err = setObjectValue(*value, element)) return err;
  parent.Nodes.emplace_back(std::move(value));
  return nullptr;
}

error::Error setObjectValue(Value& value, const JsonValue& object) {
  if (error::Error err = ReadLine(object, value.Line)) return err;
  const JsonValue* text = object.Find("Value");
  if (text == nullptr || !text->is_string()) return fmt::Errorf("invalid value type %T", text);
  // A decoding error is returned as is, with no prefix.
  DecodeResult decoded = Base64Decode(text->as_string());
  if (decoded.err) return decoded.err;
  value.Value = std::move(decoded.bytes);
  return nullptr;
}

JsonValue ToJSON(const Node& node) {
  JsonValue::Array children;
  children.reserve(node.Nodes.size());
  for (const Child& c : node.Nodes) {
    if (const auto* n = std::get_if<std::shared_ptr<Node>>(&c)) {
      // A node always carries "Nodes", even an empty one, so a childless node reads back as a
      // node; value objects have no "Nodes", so they read back as values.
      children.push_back(ToJSON(**n));
    } else {
      const Value& v = *std::get<std::shared_ptr<Value>>(c);
      children.emplace_back(JsonValue::Object{
          {"Line", JsonValue(static_cast<double>(v.Line))},
          {"Value", JsonValue(Base64Encode(v.Value))},
      });
    }
  }
  return JsonValue(JsonValue::Object{
      {"Line", JsonValue(static_cast<double>(node.Line))},
      {"Name", JsonValue(node.Name)},
      {"Nodes", JsonValue(std::move(children))},
  });
}

}  // namespace tarnwick::conf
