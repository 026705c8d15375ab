// RunHost: one run of tarnwick-host asking for items, playing the agent's
// side of the conversation with the plugin from start to end: start the
// plugin the agent would start (--plugin, else the configuration's
// Plugins.TARNWICK.System.Path, else the one beside this program or the
// installed one) and wait for its connection (else status 2), then the
// conversation (agent/conversation.h) with one Export Request per key, all
// at once (items/ask_items.h), or the load mode (load/load.h). The answers
// go to standard output; the host's own messages, the plugin's log records
// and, when it ends badly or writes anything, the plugin's own standard
// error go to standard error.
//
// Not thread-safe: one run per process.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_

#include "cli.h"

namespace tarnwick::host {

// The exit status of the run (kExitOk, kExitFailed or kExitUsage).
// REQUIRES: not args.checkSetup.
int RunHost(const HostArgs& args);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_
