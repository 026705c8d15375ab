/*
 * Keeps a mutex-guarded list of directories and, while a SignalGuard lives, a thread that waits
 * for SIGINT, SIGTERM and SIGHUP. When one arrives, the thread calls process::KillAllChildren,
 * removes every listed directory and exits with 128 plus the signal number. The constructor blocks
 * the signals in the calling thread before starting the waiter, so the waiter inherits the mask
 * and sigtimedwait can take them.
 */
#include "agent/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "process/subprocess.h"
#include "sync/mutex.h"

namespace tarnwick::host {
namespace {

struct Removals {
  sync::Mutex mu;
  std::vector<std::string> dirs GUARDED_BY(mu);
};

Removals& removals() {
  static auto* r = new Removals;  // never destroyed: the signal thread may use it at exit
  return *r;
}

[[noreturn]] void endBy(int sig) {
  process::KillAllChildren();
  {
    Removals& r = removals();
    sync::MutexLock lock(&r.mu);  // held to the end: nobody adds or removes meanwhile
    for (const std::string& dir : r.dirs) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  ::_exit(128 + sig);
}

}  // namespace

SignalGuard::SignalGuard() {
  const sigset_t set = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::jthread([set](std::stop_token stop) {
    // Looks for the stop request between short waits.
    const timespec slice{0, 100'000'000};
    while (!stop.stop_requested()) {
      // sigtimedwait returns -1 on the 100 ms timeout or an interruption, so only a real signal
      // number ends the process.
      const int sig = ::sigtimedwait(&set, nullptr, &slice);
      if (sig > 0) endBy(sig);
    }
  });
}

SignalGuard::~SignalGuard() {
  waiter_.request_stop();
  waiter_.join();
}

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void RemoveOnSignal(const std::string& dir) {
  Removals& r = removals();
  sync::MutexLock lock(&r.mu);
  r.dirs.push_back(dir);
}

void ForgetOnSignal(const std::string& dir) {
  Removals& r = removals();
  sync::MutexLock lock(&r.mu);
  std::erase(r.dirs, dir);
}

}  // namespace tarnwick::host
