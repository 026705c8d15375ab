#include "progress.h"

#include <unistd.h>

namespace tarnwick::host {

Progress::Progress(std::FILE* out, int fd) : out_(::isatty(fd) == 1 ? out : nullptr) {}

void Progress::Show(std::string_view label, std::int64_t done, std::int64_t total) {
  if (out_ == nullptr) return;
  std::lock_guard lock(mu_);
  const Clock::time_point now = Clock::now();
  if (shown_ && now - last_ < kInterval) return;
  // Back to the start of the line, the new text, the rest of the old one
  // erased.
  std::fprintf(out_, "\r%.*s %lld/%lld\033[K", static_cast<int>(label.size()), label.data(),
               static_cast<long long>(done), static_cast<long long>(total));
  std::fflush(out_);
  last_ = now;
  shown_ = true;
}

void Progress::Clear() {
  if (out_ == nullptr) return;
  std::lock_guard lock(mu_);
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace tarnwick::host
