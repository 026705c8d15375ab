// Asking for item keys as the agent does: one Export Request per key, all
// in flight at once, and each answer printed on standard output as
//
//   KEY: VALUE          the value byte for byte
//   KEY: error: TEXT    the error text
//
// KEY as written on the command line; a line feed ends the record unless
// the value or text already ends with one. The records come in the order
// of the keys, each as soon as those before it are known.
//
// Not thread-safe: records are printed by the thread that runs the
// conversation.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_ITEMS_ASK_ITEMS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_ITEMS_ASK_ITEMS_H_

#include <vector>

#include "agent/conversation.h"
#include "items/item_key.h"

namespace tarnwick::host {

// Every key of `keys` at once; kExitFailed when an item failed, else
// kExitOk.
// REQUIRES: c.Open() returned kExitOk.
int AskItems(Conversation& c, const std::vector<ItemKey>& keys);

// Prints the record of one key.
void PrintItem(const ItemKey& key, const ItemOutcome& outcome);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_ITEMS_ASK_ITEMS_H_
