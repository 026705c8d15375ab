// Running a piece of the set-up check as the agent's user.
//
// RunAsUser works in a child process when it has to change the user: the
// child takes the user's groups (as the local account files list them, see
// local_accounts.h), group and user id for good,
// runs the work and exits with its status; the parent forwards SIGINT,
// SIGTERM and SIGHUP to it and waits. The child is killed if the parent
// dies first (PR_SET_PDEATHSIG), so it never outlives its owner.
//
// Not thread-safe: for the main thread of a process that has started no
// other thread (the child keeps only the forking one).
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_RUN_AS_USER_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_RUN_AS_USER_H_

#include <sys/types.h>

#include <functional>

#include "setup/local_accounts.h"

namespace tarnwick::host {

// Whether RunAsUser runs `work` as `account`: true for root, and for the
// account's own user; otherwise it runs as the caller.
bool CanBecome(const Account& account);

// Runs `work` as `account` when CanBecome says so, else as the caller, and
// returns its status. In a child, `work` must end its own threads before
// returning: the child leaves with _exit after flushing the standard
// streams. A child that cannot change its user reports why on standard
// error and ends with status 2; one ended by signal N gives 128 + N.
int RunAsUser(const Account& account, const std::function<int()>& work);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_RUN_AS_USER_H_
