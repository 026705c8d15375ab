// The set-up check's steps about sudo, with UseSudo=true (skipped without),
// as the user the check runs as:
//
//   sudo-on-path    sudo is found in PATH (the plugin runs "sudo -n ...")
//   sudo-rule-check "sudo -n -l <Binary> check -j" lists the command, that
//   sudo-rule-show  is a rule lets this user run it as root without a
//                   password; the same for "show -j"
//
// "sudo -l" only lists: nothing runs as root for these steps.
//
// Thread-safe: runs sudo as a child of the calling thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_SUDO_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_SUDO_H_

#include <string>
#include <vector>

#include "setup/setup_report.h"
#include "tarnwick/options.h"

namespace tarnwick::host {

std::vector<StepResult> CheckSudo(const tarnwick::Options& tool, const std::string& user);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_SUDO_H_
