/*
 * Builds the configuration tree from dotted names and answers questions about it. add walks or
 * creates one node per name segment and puts the value at the end. markUsed and checkUsage go
 * together: fields mark what they consume, then checkUsage reports the first node left unmarked.
 * getValue picks a node's effective text or falls back on the field's Meta, and locateError
 * prefixes errors with a node's path and line.
 */
#include "conf/node.h"

namespace tarnwick::conf {

void Node::add(std::string_view name, std::string_view value, std::int64_t line) {
  const std::size_t dot = name.find('.');
  // With no dot, substr(0, npos) is the whole name.
  const std::string_view head = name.substr(0, dot);
  std::shared_ptr<Node> child = get(head);
  if (!child) {
    child = std::make_shared<Node>();
    child->Name = std::string(head);
    child->parent = this;
    child->Line = line;
    Nodes.emplace_back(child);
  }
  if (dot == std::string_view::npos) {
    child->Nodes.emplace_back(
        std::make_shared<Value>(Value{.Value = std::string(value), .Line = line}));
  } else {
    child->add(name.substr(dot + 1), value, line);
  }
}

void Node::markUsed(bool flag) {
  used = flag;
  // Values carry no flag, so only child nodes are visited.
  for (const Child& c : Nodes) {
    if (const auto* n = std::get_if<std::shared_ptr<Node>>(&c)) (*n)->markUsed(flag);
  }
}

// Checks the children, not this node. An unused child is reported before anything below it, and
// only the first one is reported.
error::Error Node::checkUsage() const {
  for (const Child& c : Nodes) {
    const auto* n = std::get_if<std::shared_ptr<Node>>(&c);
    if (n == nullptr) continue;
    if (!(*n)->used) return newError(n->get(), "unknown parameter");
    if (error::Error err = (*n)->checkUsage()) return err;
  }
  return nullptr;
}

std::shared_ptr<Node> Node::get(std::string_view name) const {
  for (const Child& c : Nodes) {
    if (const auto* n = std::get_if<std::shared_ptr<Node>>(&c); n && (*n)->Name == name) {
      return *n;
    }
  }
  return nullptr;
}

std::string Node::path() const {
  std::vector<std::string_view> names;
  // The topmost node (parent null) ends the loop, so its name is left out. Example: root→a→b gives
  // "a.b", and the root itself gives "".
  for (const Node* n = this; n->parent != nullptr; n = n->parent) names.push_back(n->Name);
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) out.push_back('.');
    out.append(*it);
  }
  return out;
}

GetValueResult getValue(const Node* node, const Meta* meta) {
  if (node != nullptr && !node->Nodes.empty()) {
    // Scanning from the end makes the last value written win. Example: values "1" then "2" give
    // "2".
    for (auto it = node->Nodes.rbegin(); it != node->Nodes.rend(); ++it) {
      if (const auto* v = std::get_if<std::shared_ptr<Value>>(&*it)) return {(*v)->Value, nullptr};
    }
    // A node with only child nodes yields empty text and no error, even when meta has a default.
    return {std::string(), nullptr};
  }
  if (meta == nullptr) return {};
  if (meta->defaultValue) return {*meta->defaultValue, nullptr};
  if (meta->optional) return {};
  return {std::nullopt, fmt::Errorf("cannot find mandatory parameter %s", meta->name)};
}

error::Error locateError(const Node* node, error::Error message) {
  if (node == nullptr) return message;
  return fmt::Errorf("invalid parameter %s at line %d: %w", node->path(), node->Line, message);
}

}  // namespace tarnwick::conf
