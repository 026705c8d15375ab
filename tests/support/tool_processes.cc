/*
 * Scans /proc for processes whose raw command line contains a text, and builds polling waits and a
 * kill-on-destruction sweeper on top of that scan. Each scan is a fresh snapshot, so the waits
 * repeat it every 10 ms until a deadline instead of keeping the ids.
 */
#include "support/tool_processes.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace tarnwick::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only entries whose whole name is a positive decimal number are processes. Names such as
    // "self" stop strtol early and are skipped.
    if (*end != '\0' || pid <= 0) continue;
    // cmdline separates arguments with NUL bytes, so a text can match across two arguments.
    std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::stringstream cmdline;
    cmdline << in.rdbuf();
    if (cmdline.str().find(text) != std::string::npos) found.push_back(static_cast<pid_t>(pid));
  }
  return found;
}

std::vector<pid_t> AwaitProcessesNaming(const std::string& text,
                                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::vector<pid_t> found = ProcessesNaming(text);
    // The scan runs at least once, so a zero timeout still checks one time.
    if (!found.empty() || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(10ms);
  }
}

bool NoProcessNamingWithin(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (ProcessesNaming(text).empty()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

ProcessSweeper::~ProcessSweeper() {
  // The scan runs at destruction, so processes started after construction are killed too. The
  // result of kill is ignored because a process may exit after the scan.
  for (pid_t pid : ProcessesNaming(text_)) ::kill(pid, SIGKILL);
}

}  // namespace tarnwick::testing
