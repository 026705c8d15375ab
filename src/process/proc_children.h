// The children of a process, as /proc tells them: every process whose
// parent is the given one, whoever's they are. Used to name a tool that
// runs on under another user after its parent (sudo) is gone, while the
// tool can still be found.
//
// Thread-safe: a plain function over /proc.
#ifndef TARNWICK_PROCESS_PROC_CHILDREN_H_
#define TARNWICK_PROCESS_PROC_CHILDREN_H_

#include <sys/types.h>

#include <vector>

namespace tarnwick::process {

// The process ids whose parent is `parent`, in no particular order; empty
// when /proc cannot be read or hides other users' processes. A process may
// end, and its id be reused, right after it is listed.
std::vector<pid_t> ChildrenOf(pid_t parent);

}  // namespace tarnwick::process

#endif  // TARNWICK_PROCESS_PROC_CHILDREN_H_
