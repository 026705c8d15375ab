// RunSetupCheck: tarnwick-host --check-setup. Tells an operator whether
// this host is ready for the plugin, and what to fix, in steps:
//
//   configuration            check_options.h, as the caller
//   configuration-readable   check_options.h, and from here on as the
//   binary-*                 check_binary.h    agent's user (--user,
//   sudo-*                   check_sudo.h      default zureva)
//   tarnwick.check/.show     check_items.h
//
// Started by root, the steps after the first run as the agent's user in a
// child process (run_as_user.h); started by anyone else, as the caller,
// with a note when that is not the agent's user. The report
// (setup_report.h) goes to standard output, as JSON with --json.
//
// Not thread-safe: one check per process, before any other thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_H_

#include "cli.h"

namespace tarnwick::host {

// kExitOk when no step found a problem, kExitFailed when one did,
// kExitUsage when the agent's user does not exist.
// REQUIRES: args.checkSetup and args.config; no SignalGuard made yet.
int RunSetupCheck(const HostArgs& args);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_H_
