// Item keys as the agent's users write them: a key, optionally followed by
// its parameters between square brackets, separated by commas.
//
//   tarnwick.show                 no parameters
//   tarnwick.show[]               one empty parameter
//   tarnwick.show[a, b]           "a" and "b" (blanks before a parameter dropped)
//   tarnwick.show["a,b",c]        a quoted parameter may hold commas and
//                                 brackets; \" inside it stands for "
//   tarnwick.show[[a,b],c]        a bracketed parameter is kept whole: "[a,b]"
//
// Thread-safe: pure functions.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_ITEMS_ITEM_KEY_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_ITEMS_ITEM_KEY_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

struct ItemKey {
  std::string text;  // as written on the command line
  std::string key;   // the part before the brackets
  std::vector<std::string> params;
};

struct ParsedItemKey {
  ItemKey item;
  std::string error;  // empty on success, else why `text` is not a key
};

ParsedItemKey ParseItemKey(std::string_view text);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_ITEMS_ITEM_KEY_H_
