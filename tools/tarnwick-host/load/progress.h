// Progress of the load mode, for a person watching it: one line on standard
// error, "<label> <done>/<total>", rewritten in place at most four times a
// second and erased before the report is printed, so that it never mixes
// with the report. Nothing is shown unless standard error is a terminal: a
// file or a pipe gets the report alone, as before.
//
// Thread-safe: Show and Clear may be called from any thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_LOAD_PROGRESS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_LOAD_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "sync/mutex.h"

namespace tarnwick::host {

class Progress {
 public:
  // Shows the line on `out`, when `fd` (the descriptor of `out`) is a
  // terminal.
  Progress(std::FILE* out, int fd);
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows the line now, unless it was written less than a quarter of a
  // second ago.
  void Show(std::string_view label, std::int64_t done, std::int64_t total) EXCLUDES(mu_);

  // Erases the line, if one is shown; the next Show writes at once.
  void Clear() EXCLUDES(mu_);

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);

  // Writes `text` to out_ and flushes it.
  void write(std::string_view text) REQUIRES(mu_);

  std::FILE* const out_;  // null when nothing is shown; written only through write()
  sync::Mutex mu_;
  Clock::time_point last_ GUARDED_BY(mu_){};
  bool shown_ GUARDED_BY(mu_) = false;  // a line stands on the terminal
};

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_LOAD_PROGRESS_H_
