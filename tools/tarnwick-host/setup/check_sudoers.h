// The set-up check's step "sudoers", with UseSudo=true and as root:
// `visudo -c` checks the sudoers files as sudo reads them (sudo's own, or
// the file given and those it includes). One broken file, such as a second
// copy of the sudoers example that defines its command alias again, makes
// sudo refuse every command for everyone, so every item fails with
// UseSudo. Skipped without UseSudo, when not root (sudo's files are for
// root's eyes only) and when visudo is not in PATH.
//
// Thread-safe: runs visudo as a child of the calling thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_SUDOERS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_SUDOERS_H_

#include <optional>
#include <string>

#include "setup/setup_report.h"
#include "tarnwick/options.h"

namespace tarnwick::host {

// `file`: the sudoers file to check (visudo -c -f FILE); nullopt: sudo's
// own.
StepResult CheckSudoers(const tarnwick::Options& tool, const std::optional<std::string>& file);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_SUDOERS_H_
