// RunSetupCheck: tarnwick-host --check-setup. Tells an operator whether
// this host is ready for the plugin, and what to fix, in steps:
//
//   configuration            as the caller: -c CONFIG and -o read as
//                            tarnwick-host reads them (private_options.h)
//                            and validated by the plugin's own Validate, so
//                            that a refusal reads as the agent shows it,
//                            line number included
//   configuration-readable   from here on as the agent's user (--user,
//                            default zureva): the same reading again; the
//                            user must read the file and its Includes
//   plugin                   check_plugin.h
//   deadline                 check_deadline.h
//   binary-*                 check_binary.h
//   sudo-on-path             check_sudo.h
//   sudoers                  check_sudoers.h, as root
//   sudo-rule-*              check_sudo.h
//   marker                   check_marker.h
//   tarnwick.check/.show     check_items.h
//
// CONFIG may be the agent's main configuration, whose Includes bring in
// the plugin's own file: then the agent's Timeout and the plugin's
// System.Path are in it too.
//
// Started by root, the steps after the first run as the agent's user in a
// child process (run_as_user.h), but for "sudoers", which runs before it
// as root; started by anyone else, all run as the caller, with a note when
// that is not the agent's user. The report (setup_report.h) goes to
// standard output, as JSON with --json.
//
// Not thread-safe: one check per process, before any other thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SETUP_CHECK_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SETUP_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "agent/private_options.h"
#include "setup/check_items.h"
#include "tarnwick/start_marker.h"

namespace tarnwick::host {

// What the check is given on the command line.
struct SetupInputs {
  std::string config;               // -c CONFIG
  std::vector<Override> overrides;  // -o, in order
  std::optional<std::string> user;  // --user; else the agent's usual user
  bool json = false;                // --json
  ItemsCheckInputs items;           // how the item steps run the plugin
  // --marker: the start marker to look at
  std::string marker = tarnwick::kStartMarkerPath;
  // --sudoers: the sudoers file visudo checks; else sudo's own
  std::optional<std::string> sudoers;
};

// kExitOk when no step found a problem, kExitFailed when one did,
// kExitUsage when the agent's user does not exist.
// REQUIRES: no SignalGuard made yet.
int RunSetupCheck(const SetupInputs& inputs);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SETUP_CHECK_H_
