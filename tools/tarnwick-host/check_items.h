// The set-up check's steps "tarnwick.check" and "tarnwick.show": the real
// plugin started as the agent starts it, as the user the check runs as,
// configured with the options, and asked for each key in turn. Each step
// tells the time the answer took and the value's size, or the item's error
// with its fix. A value that took more than half of the time allowed (the
// plugin's deadline, or the agent's Timeout when that is shorter) is a
// problem too: a slower day times it out.
//
// Thread-safety: one thread; the plugin is ended and reaped before
// returning.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_CHECK_ITEMS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_CHECK_ITEMS_H_

#include <string>
#include <vector>

#include "cli.h"
#include "private_options.h"
#include "setup_step.h"

namespace tarnwick::host {

std::vector<StepResult> CheckItems(const HostArgs& args, const PrivateOptions& options,
                                   const std::string& user);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_CHECK_ITEMS_H_
