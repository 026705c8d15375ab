#include "process/signal_text.h"

namespace tarnwick::process {

std::string SignalText(int sig) {
  // Indexed by the Linux signal number.
  static const char* const kNames[] = {
      nullptr,
      "hangup",                    // SIGHUP
      "interrupt",                 // SIGINT
      "quit",                      // SIGQUIT
      "illegal instruction",       // SIGILL
      "trace/breakpoint trap",     // SIGTRAP
      "aborted",                   // SIGABRT
      "bus error",                 // SIGBUS
      "floating point exception",  // SIGFPE
      "killed",                    // SIGKILL
      "user defined signal 1",     // SIGUSR1
      "segmentation fault",        // SIGSEGV
      "user defined signal 2",     // SIGUSR2
      "broken pipe",               // SIGPIPE
      "alarm clock",               // SIGALRM
      "terminated",                // SIGTERM
      "stack fault",               // SIGSTKFLT
      "child exited",              // SIGCHLD
      "continued",                 // SIGCONT
      "stopped (signal)",          // SIGSTOP
      "stopped",                   // SIGTSTP
      "stopped (tty input)",       // SIGTTIN
      "stopped (tty output)",      // SIGTTOU
      "urgent I/O condition",      // SIGURG
      "CPU time limit exceeded",   // SIGXCPU
      "file size limit exceeded",  // SIGXFSZ
      "virtual timer expired",     // SIGVTALRM
      "profiling timer expired",   // SIGPROF
      "window changed",            // SIGWINCH
      "I/O possible",              // SIGIO
      "power failure",             // SIGPWR
      "bad system call",           // SIGSYS
  };
  constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
  if (sig > 0 && sig < kCount) return kNames[sig];
  return "signal " + std::to_string(sig);
}

}  // namespace tarnwick::process
