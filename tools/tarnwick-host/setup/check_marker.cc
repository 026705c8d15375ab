/*
 * Reads the start marker with lstat, so a link is judged as itself, and returns one StepResult. A
 * missing or unreadable marker skips the step. whyLeftAlone then lists the cases in which the
 * plugin, started as the agent's user, leaves the marker unchanged. If none applies, the marker's
 * modification time is taken as the last start and compared with the change time of System.Path.
 */
#include "setup/check_marker.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "error/os_error.h"
#include "setup/troubleshooting.h"

namespace tarnwick::host {
namespace {

constexpr const char* kStep = "marker";

// A file time as local time, to the second.
std::string localTime(const timespec& t) {
  std::tm tm{};
  // The buffer starts as "?", so a failing localtime_r still yields printable text.
  char text[64] = "?";
  if (::localtime_r(&t.tv_sec, &tm) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
  }
  return text;
}

bool later(const timespec& a, const timespec& b) {
  // Compares the seconds first and the nanoseconds only on a tie. Equal times are not later.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Why the plugin, started as `agent`, leaves the marker `st` as it is;
// empty when it rewrites it.
std::string whyLeftAlone(const struct stat& st, const Account& agent,
                         const LocalAccounts& accounts) {
  // Checked before S_ISREG so that a link gets its own reason.
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  // More than one link means the same file is also reachable under another name.
  if (st.st_nlink > 1) return "it has " + std::to_string(st.st_nlink) + " names (a hard link)";
  // Even root may not open another user's file in a sticky directory such
  // as /tmp for writing when fs.protected_regular is set, as it is on most
  // systems.
  if (st.st_uid != agent.uid) {
    // Names the owner from the passwd entries, or by uid when no entry has that id.
    const std::optional<Account> owner = AccountWithId(accounts.passwd, st.st_uid);
    return "it belongs to " + (owner ? owner->name : "uid " + std::to_string(st.st_uid));
  }
  // Only a non-root agent needs the owner's write bit; the check above has already made the agent
  // the owner.
  if (agent.uid != 0 && (st.st_mode & S_IWUSR) == 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("its owner may not write it (mode ") + mode + ")";
  }
  return "";
}

}  // namespace

StepResult CheckMarker(const std::string& marker, const std::optional<std::string>& systemPath,
                       const Account& agent, const LocalAccounts& accounts) {
  struct stat st {};
  if (::lstat(marker.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      return StepSkipped(kStep, "no start marker " + marker +
                                    ": the plugin has not started since /tmp was last cleaned "
                                    "(at boot, or by a cleaner of old files); an agent service "
                                    "with PrivateTmp=yes has it in its private /tmp (--marker)");
    }
    // Any lstat error other than ENOENT also skips the step, with that error as the reason.
    return StepSkipped(kStep, error::PathError("lstat", marker, err)->Error());
  }
  // The marker's modification time stands for the plugin's last start.
  const std::string written = localTime(st.st_mtim);
  if (const std::string why = whyLeftAlone(st, agent, accounts); !why.empty()) {
    return StepProblem(kStep,
                       marker + ": " + why + ", so the plugin, started as " + agent.name +
                           ", leaves it as it is: its time (" + written +
                           ") does not show the agent's last start of the plugin",
                       MarkerNotRewritableText(marker, agent.name, why));
  }
  std::string detail =
      marker + " written at " + written + ": the plugin last started then, as " + agent.name;
  struct stat plugin {};
  // Only an absolute System.Path that stat can read is compared. Otherwise the step is ok without
  // the comparison.
  if (systemPath && systemPath->starts_with('/') && ::stat(systemPath->c_str(), &plugin) == 0) {
    // The program's inode change time is compared with the marker's modification time. An equal
    // time is not a problem.
    if (later(plugin.st_ctim, st.st_mtim)) {
      return StepProblem(kStep,
                         *systemPath + " changed at " + localTime(plugin.st_ctim) +
                             ", after the plugin last started at " + written +
                             " (the marker's time): the agent still runs the program it "
                             "started then",
                         PluginNewerThanMarkerText(*systemPath, marker));
    }
    detail += "; " + *systemPath + " has not changed since";
  }
  return StepOk(kStep, detail);
}

}  // namespace tarnwick::host
