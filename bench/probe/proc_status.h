// What /proc tells about another process: resident memory, its peak, the
// number of threads, and the CPU time of its own threads.
//
// Thread-safe: functions without state.
#ifndef TARNWICK_BENCH_PROBE_PROC_STATUS_H_
#define TARNWICK_BENCH_PROBE_PROC_STATUS_H_

#include <sys/types.h>

namespace tarnwick::probe {

// The lines of /proc/<pid>/status that matter here; zero when unreadable.
struct ProcStatus {
  long long rssKiB = 0;  // VmRSS
  long long hwmKiB = 0;  // VmHWM: the peak of VmRSS
  long long threads = 0;
};
ProcStatus ReadStatus(pid_t pid);

// The CPU time of the process's own threads, live and ended, not that of
// its children, in seconds.
struct CpuSeconds {
  double user = 0;
  double system = 0;
};
CpuSeconds OwnCpuSeconds(pid_t pid);

}  // namespace tarnwick::probe

#endif  // TARNWICK_BENCH_PROBE_PROC_STATUS_H_
