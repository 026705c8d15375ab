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
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_ITEMS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_ITEMS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/log_sink.h"
#include "agent/private_options.h"
#include "setup/setup_report.h"

namespace tarnwick::host {

// How the steps start and ask the plugin.
struct ItemsCheckInputs {
  // The plugin program; else the configuration's System.Path, else
  // DefaultPluginPath(), as the user the check runs as finds it.
  std::optional<std::string> plugin;
  Rank least = Rank::kWarning;                // the plugin's log records shown
  std::int64_t requestTimeout = 0;            // seconds, sent with each request
  std::optional<std::int64_t> globalTimeout;  // else the configuration's Timeout
};

std::vector<StepResult> CheckItems(const ItemsCheckInputs& in, const PrivateOptions& options,
                                   const std::string& user);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_ITEMS_H_
