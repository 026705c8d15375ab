// Helpers for configuration tests: JSON values from JSON text (read by an
// independent library), the JSON form of nodes and values, and a compact
// printout of a tree to compare against.
#ifndef TARNWICK_TESTS_CONF_TEST_TREE_H_
#define TARNWICK_TESTS_CONF_TEST_TREE_H_

#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "conf/base64.h"
#include "conf/node.h"
#include "types/json_value.h"

namespace tarnwick::conf::testing {

inline types::JsonValue FromNlohmann(const nlohmann::json& j) {
  using types::JsonValue;
  switch (j.type()) {
    case nlohmann::json::value_t::null: return JsonValue();
    case nlohmann::json::value_t::boolean: return JsonValue(j.get<bool>());
    case nlohmann::json::value_t::string: return JsonValue(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      JsonValue::Array a;
      for (const auto& e : j) a.push_back(FromNlohmann(e));
      return JsonValue(std::move(a));
    }
    case nlohmann::json::value_t::object: {
      JsonValue::Object o;
      for (const auto& [k, v] : j.items()) o.emplace(k, FromNlohmann(v));
      return JsonValue(std::move(o));
    }
    default: return JsonValue(j.get<double>());
  }
}

// A JsonValue from JSON text.
inline types::JsonValue Json(const std::string& text) {
  return FromNlohmann(nlohmann::json::parse(text));
}

// The JSON form of a value object holding `bytes`.
inline nlohmann::json ValueJ(double line, const std::string& bytes) {
  return {{"Line", line}, {"Value", Base64Encode(bytes)}};
}

// The JSON form of a node object.
inline nlohmann::json NodeJ(const std::string& name, double line,
                            std::vector<nlohmann::json> children = {}) {
  nlohmann::json nodes = nlohmann::json::array();
  for (auto& c : children) nodes.push_back(std::move(c));
  return {{"Line", line}, {"Name", name}, {"Nodes", std::move(nodes)}};
}

// A root node object around the parameters `children`.
inline types::JsonValue Root(std::vector<nlohmann::json> children) {
  return FromNlohmann(NodeJ("", 0, std::move(children)));
}

// A tree printed as name@line{children} and "value"@line, e.g.
// a@1{"1"@1 b@2{"x"@2}}; marks unused nodes with a trailing '!' when asked.
inline std::string Dump(const Node& node, bool showUnused = false) {
  std::string out = node.Name + "@" + std::to_string(node.Line);
  if (showUnused && !node.used) out += "!";
  out += "{";
  bool first = true;
  for (const Child& c : node.Nodes) {
    if (!first) out += " ";
    first = false;
    if (const auto* n = std::get_if<std::shared_ptr<Node>>(&c)) {
      out += Dump(**n, showUnused);
    } else {
      const Value& v = *std::get<std::shared_ptr<Value>>(c);
      out += "\"" + v.Value + "\"@" + std::to_string(v.Line);
    }
  }
  return out + "}";
}

}  // namespace tarnwick::conf::testing

#endif  // TARNWICK_TESTS_CONF_TEST_TREE_H_
