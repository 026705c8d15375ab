// The set-up check's step "marker": what the plugin's start marker tells.
// The plugin rewrites the marker at every start, as the agent's user, and
// leaves alone a file it may not write or that is not a plain file of its
// own (tarnwick/start_marker.h); the marker's time then shows some earlier
// start, not the last one. And the agent keeps running the plugin it
// started: a plugin program changed after the marker's time is not the
// one the agent runs.
//
//   no marker             skipped: the plugin has not started since /tmp
//                         was last cleaned (at boot, or by a cleaner of old
//                         files)
//   a marker the plugin   a problem: it belongs to another user than the
//   leaves alone          agent's, its owner may not write it, it is not a
//                         regular file, or it has another name
//   the plugin changed    a problem: System.Path's inode changed after the
//   since                 marker was written (installing or replacing the
//                         program sets that time, whereas package managers
//                         keep the packaged modification time)
//
// Thread-safe: reads the file system only.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_MARKER_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_MARKER_H_

#include <optional>
#include <string>
#include <string_view>

#include "setup/local_accounts.h"
#include "setup/setup_report.h"
#include "tarnwick/start_marker.h"

// The marker the plugin writes, spelt out for texts made at compile time
// (the help); the build fails if it drifts from the plugin's.
#define TARNWICK_HOST_START_MARKER "/tmp/zrv-tarnwick-start.log"
static_assert(std::string_view(TARNWICK_HOST_START_MARKER) == tarnwick::kStartMarkerPath);

namespace tarnwick::host {

// `marker`: the marker's path; `systemPath`: the configuration's
// System.Path; `agent`: the agent's user; `accounts` name a file's owner.
StepResult CheckMarker(const std::string& marker, const std::optional<std::string>& systemPath,
                       const Account& agent, const LocalAccounts& accounts);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_MARKER_H_
