#include "load/progress.h"

#include <unistd.h>

#include <string>

namespace tarnwick::host {

Progress::Progress(std::FILE* out, int fd) : out_(::isatty(fd) == 1 ? out : nullptr) {}

void Progress::Show(std::string_view label, std::int64_t done, std::int64_t total) {
  if (out_ == nullptr) return;
  sync::MutexLock lock(&mu_);
  const Clock::time_point now = Clock::now();
  if (shown_ && now - last_ < kInterval) return;
  // Back to the start of the line, the new text, the rest of the old one
  // erased.
  std::string line = "\r";
  line.append(label).append(" ").append(std::to_string(done)).append("/");
  line.append(std::to_string(total)).append("\033[K");
  write(line);
  last_ = now;
  shown_ = true;
}

void Progress::Clear() {
  if (out_ == nullptr) return;
  sync::MutexLock lock(&mu_);
  if (!shown_) return;
  write("\r\033[K");
  shown_ = false;
}

void Progress::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace tarnwick::host
