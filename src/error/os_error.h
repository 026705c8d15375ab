// Errors of operating-system calls in the form operators see them:
// "op path: reason" for a call on a path (stat /x: permission denied) and
// "op: reason" for others (write: broken pipe). Both are of the platform's
// kind: their text is kept as it is.
//
// Thread-safe.
#ifndef TARNWICK_ERROR_OS_ERROR_H_
#define TARNWICK_ERROR_OS_ERROR_H_

#include <string>
#include <string_view>

#include "error/error.h"

namespace tarnwick::error {

// The lower-case reason for `errnum`: "no such file or directory",
// "permission denied", "exec format error" (the C library's texts start
// with a capital; operators see them in lower case).
std::string ErrnoText(int errnum);

error::Error PathError(std::string_view op, std::string_view path, int errnum);

error::Error SyscallError(std::string_view op, int errnum);

}  // namespace tarnwick::error

#endif  // TARNWICK_ERROR_OS_ERROR_H_
