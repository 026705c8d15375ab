// Fatal: the end of the process after an error nothing can recover from:
// the children of exports still running are killed, the line "panic: "
// followed by `text` goes to standard error, and the process exits with
// status 2 at once, from whichever thread called.
#ifndef TARNWICK_PLUGIN_CONTAINER_FATAL_H_
#define TARNWICK_PLUGIN_CONTAINER_FATAL_H_

#include <string_view>

namespace tarnwick::container {

[[noreturn]] void Fatal(std::string_view text);

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_FATAL_H_
