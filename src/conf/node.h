// The configuration tree. A Node is one segment of a dotted parameter name
// (a.b.c is the path of nodes a, b, c); its children, in order of
// appearance, are further nodes and Values, which hold the raw bytes of a
// parameter and the line it was written on. A parameter written several
// times collects several values under one node.
//
// Ownership: a node owns its children through shared references, so that a
// record field of the generic-holder kind can keep a subtree alive. The
// `parent` link is a non-owning back reference: it is valid while the
// enclosing nodes live, which unmarshalling guarantees by handing out
// references that share ownership of the whole tree.
//
// Not thread-safe: a tree is built, read and marked by one thread at a time.
#ifndef TARNWICK_CONF_NODE_H_
#define TARNWICK_CONF_NODE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "conf/meta.h"
#include "error/error.h"
#include "fmt/format.h"

namespace tarnwick::conf {

class Node;

struct Value {
  std::string Value;  // the bytes as written, not terminated; may be empty
  std::int64_t Line = 0;
};

// One child of a node: exactly one of the two is set.
using Child = std::variant<std::shared_ptr<Node>, std::shared_ptr<Value>>;

class Node {
 public:
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string Name;
  std::vector<Child> Nodes;
  std::int64_t Line = 0;
  bool used = false;         // consumed by a record field
  Node* parent = nullptr;    // non-owning; null for the topmost node
  int level = 0;             // depth of configuration text being read into this tree
  bool includeFail = false;  // an include failure has been reported for this tree

  // Records the parameter `name` (dotted) with `value`, creating the nodes
  // of its path that do not exist yet; an existing node keeps its line.
  void add(std::string_view name, std::string_view value, std::int64_t line);

  // Sets `used` to `flag` here and on every node below.
  void markUsed(bool flag);

  // The located "unknown parameter" error for the first node below this
  // one, depth first, whose `used` is false; null when there is none.
  [[nodiscard]] error::Error checkUsage() const;

  // The first child node named `name`, or null.
  std::shared_ptr<Node> get(std::string_view name) const;

  // The dotted path of this node: the names from below the topmost node
  // down to this one.
  std::string path() const;
};

struct GetValueResult {
  std::optional<std::string> value;  // nullopt: nothing
  error::Error err;
};

// The value text of `node` (which may be null): the last Value child, or
// empty text when the node has only child nodes. For an absent or childless
// node: nothing without `meta`, else the default, else nothing for an
// optional field, else "cannot find mandatory parameter %s".
GetValueResult getValue(const Node* node, const Meta* meta);

// `message` located at `node`: "invalid parameter %s at line %d: %s" with
// the node's path and line, unwrapping to `message`; `message` itself when
// `node` is null.
error::Error locateError(const Node* node, error::Error message);

// An error with the formatted message, located at `node` (may be null).
template <class... A>
error::Error newError(const Node* node, std::string_view format, const A&... args) {
  return locateError(node, fmt::Errorf(format, args...));
}

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_NODE_H_
