// The JSON form of a configuration tree, as the agent forwards a plugin's
// private options. A node object has "Line" (a number), "Name" (a string)
// and "Nodes" (an array); an element of "Nodes" that has a member "Nodes"
// (whatever its value) is a node object, any other element a value object
// with "Line" and "Value" (the bytes in padded standard base64). Other
// members are ignored. A "Line" is truncated toward zero.
//
// Failures name the kind of the value found, as %T prints a JSON value:
//   invalid line attribute type %T    invalid node name type %T
//   invalid node children type %T     invalid object type %T
//   invalid value type %T             illegal base64 data at input byte N
//
// Thread-safe: functions on values the caller owns.
#ifndef TARNWICK_CONF_JSON_FORM_H_
#define TARNWICK_CONF_JSON_FORM_H_

#include "conf/node.h"
#include "error/error.h"
#include "types/json_value.h"

namespace tarnwick::conf {

// Fills the fresh `node` from the node object `object`, recursively. On
// failure the partly built node is to be dropped.
[[nodiscard]] error::Error setObjectNode(Node& node, const types::JsonValue& object);

// Builds one child of `parent` from one element of a "Nodes" array and
// appends it; a child that fails is not appended.
[[nodiscard]] error::Error addObject(Node& parent, const types::JsonValue& element);

// Fills the fresh `value` from the value object `object`.
[[nodiscard]] error::Error setObjectValue(Value& value, const types::JsonValue& object);

// The JSON form of the tree under `node`, which setObjectNode reads back
// into the same tree (names, lines, values and order of children).
types::JsonValue ToJSON(const Node& node);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_JSON_FORM_H_
