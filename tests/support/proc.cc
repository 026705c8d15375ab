/*
 * Reads another process's state from /proc: status figures, descriptors, unreaped children and
 * whether it still runs. The waiting helpers poll every 5 ms against a steady_clock deadline. A
 * process that has gone reads as nullopt, -1, an empty list or false, depending on the helper.
 */
#include "support/proc.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace tarnwick::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::optional<ProcStatus> ReadStatus(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in) return std::nullopt;
  ProcStatus s;
  bool any = false;
  std::string line;
  // Each line gives a key and its leading number; the " kB" after it is never read. An empty file
  // gives nullopt.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long value = 0;
    fields >> key >> value;
    if (key == "Threads:") s.threads = static_cast<int>(value);
    if (key == "VmRSS:") s.rssKb = value;
    if (key == "VmSize:") s.sizeKb = value;
    any = true;
  }
  if (!any) return std::nullopt;
  return s;
}

int CountFds(pid_t pid) {
  std::error_code ec;
  // The error_code forms turn a vanished process into -1 rather than an exception.
  fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return -1;
  int n = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return -1;
    ++n;
  }
  return n;
}

int LowestFreeFd(pid_t pid) {
  std::set<int> used;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    used.insert(std::stoi(e.path().filename().string()));
  }
  int fd = 0;
  while (used.contains(fd)) ++fd;
  return fd;
}

std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  // Each thread's file lists only the children that thread started, so every task is read.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) out.push_back(child);
  }
  return out;
}

bool Alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return false;
  // pid (comm) state ...; comm may hold blanks and parentheses.
  const std::size_t close = stat.rfind(')');
  // The last ')' ends comm even when comm holds ')': "7 (a) b) S" gives state 'S'. 'Z' marks a
  // zombie.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Alive(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool BuiltWith(std::string_view name) {
  // A substring match on the build's TARNWICK_SANITIZE text.
  return std::string_view(TARNWICK_SANITIZE).find(name) != std::string_view::npos;
}

pid_t ReadPidFile(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pid_t pid = 0;
    std::ifstream in(path);
    std::string line;
    // Only a whole line: the writer may not have finished.
    if (std::getline(in, line) && !in.eof()) pid = static_cast<pid_t>(std::stol(line));
    if (pid > 0) return pid;
    if (Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tarnwick::testing
