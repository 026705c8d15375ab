// Fatal: the end of the process after an error nothing can recover from:
// the children of exports still running are stopped as at their deadline
// (process::EndAllChildren), the line "panic: " followed by `text` goes to
// standard error, then each of `diagnostics` on a line of its own, and the
// process exits with status 2 from whichever thread called. Commands that
// the stop left running out of reach are named among the diagnostics.
//
// Thread-safety: any thread may call it. Only the first caller writes and
// exits; a thread that calls while it does waits for the process to end.
#ifndef TARNWICK_PLUGIN_CONTAINER_FATAL_H_
#define TARNWICK_PLUGIN_CONTAINER_FATAL_H_

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::container {

[[noreturn]] void Fatal(std::string_view text, std::span<const std::string> diagnostics = {});

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_FATAL_H_
