// SignalGuard: what an interrupt does to tarnwick-host. While a guard
// lives, SIGINT, SIGTERM and SIGHUP are taken by a thread of its own, which
// kills the tool runs of the load mode, removes the directories registered
// with RemoveOnSignal and ends the process with status 128 + the signal.
// The plugin then finds its connection closed and ends by itself, as it
// does when the agent goes away.
//
// REQUIRES: the guard is made before any other thread, so that every
// thread inherits the blocked signals.
// Thread-safe: RemoveOnSignal and ForgetOnSignal may be called from any
// thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_SIGNALS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_SIGNALS_H_

#include <signal.h>

#include <string>
#include <thread>

namespace tarnwick::host {

class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();  // stops the thread; the signals stay blocked
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  std::jthread waiter_;
};

// The signals a SignalGuard takes: SIGINT, SIGTERM and SIGHUP.
sigset_t HandledSignals();

// Registers / unregisters a directory to remove, with its contents, when a
// signal ends the process.
void RemoveOnSignal(const std::string& dir);
void ForgetOnSignal(const std::string& dir);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_SIGNALS_H_
