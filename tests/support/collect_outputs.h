// CollectOutputs: reads a child's standard output and standard error, both
// at once so that a full pipe never stalls the child, until both reach
// their end or `deadline` passes; at the deadline the child is killed.
// Takes ownership of both read ends and closes them.
//
// Thread-safe: a plain function.
#ifndef TARNWICK_TESTS_SUPPORT_COLLECT_OUTPUTS_H_
#define TARNWICK_TESTS_SUPPORT_COLLECT_OUTPUTS_H_

#include <sys/types.h>

#include <chrono>
#include <string>

namespace tarnwick::testing {

// A read that fails other than with EINTR (EIO from a terminal nobody holds
// open any more) counts as the end of that output.
void CollectOutputs(pid_t pid, int outFd, int errFd, std::chrono::steady_clock::time_point deadline,
                    std::string* out, std::string* err);

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_COLLECT_OUTPUTS_H_
