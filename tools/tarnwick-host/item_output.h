// How tarnwick-host prints the answer for one item key on standard output:
//
//   KEY: VALUE          the value byte for byte
//   KEY: error: TEXT    the error text
//
// KEY as written on the command line; a line feed ends the record unless
// the value or text already ends with one.
//
// Not thread-safe: records are printed by the thread that runs the
// conversation.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_ITEM_OUTPUT_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_ITEM_OUTPUT_H_

#include <optional>
#include <string>

#include "item_key.h"
#include "plugin/comms/messages.h"

namespace tarnwick::host {

// What became of one item key.
struct ItemOutcome {
  std::optional<comms::ExportResponse> response;  // none when no answer came
  std::string failure;                            // then, why

  // No value: an error, or no answer.
  bool Failed() const;
};

void PrintItem(const ItemKey& key, const ItemOutcome& outcome);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_ITEM_OUTPUT_H_
