/*
 * Parses two /proc files of a given pid: the status lines VmRSS, VmHWM and Threads, and the utime
 * and stime fields of stat, converted from clock ticks to seconds.
 */
#include "probe/proc_status.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tarnwick::probe {

ProcStatus ReadStatus(pid_t pid) {
  ProcStatus s;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // A file that cannot be opened yields no lines, so every field stays zero.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    long long value = 0;
    fields >> name >> value;
    if (name == "VmRSS:") s.rssKiB = value;
    if (name == "VmHWM:") s.hwmKiB = value;
    if (name == "Threads:") s.threads = value;
  }
  return s;
}

CpuSeconds OwnCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it do not.
  const std::size_t close = text.rfind(')');
  // Steps past ") " to field 3, and eleven reads then leave fields 14 and 15, utime and stime.
  if (close == std::string::npos || close + 2 > text.size()) return {};
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;  // state .. cmajflt
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  fields >> utime >> stime;
  // For example, 250 ticks at 100 ticks per second gives 2.5 s.
  const auto tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tick, static_cast<double>(stime) / tick};
}

}  // namespace tarnwick::probe
