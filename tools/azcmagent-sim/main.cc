// azcmagent-sim: a stand-in for the connected-machine agent's command-line
// tool, for tests, benchmarks and trying the plugin on a machine without the
// real agent.
//
//   azcmagent-sim show -j    the agent's status and configuration as JSON
//   azcmagent-sim check -j   per-endpoint reachability as JSON
//   azcmagent-sim show|check without -j: the same as plain text
//   azcmagent-sim --help     this list
// Any other sub-command: usage on standard error, exit status 2.
//
// Behaviour on request, through the environment:
//   AZCMAGENT_SIM_MODE      ok (default): answer normally
//                           fail: write AZCMAGENT_SIM_STDERR to standard error
//                             and exit with AZCMAGENT_SIM_EXIT
//                           sleep: write a partial answer, sleep
//                             AZCMAGENT_SIM_SLEEP_MS, then answer normally
//                           big: write exactly AZCMAGENT_SIM_BYTES bytes of
//                             JSON ({"padding":"0123456789abcdef0123..."}
//                             and a line end) to standard output and as many
//                             bytes of warning lines to standard error,
//                             interleaved
//                           signal: die by signal AZCMAGENT_SIM_SIGNAL, with
//                             core files switched off (RLIMIT_CORE 0)
//                           orphan: answer, leave a forked descendant that
//                             holds standard output and standard error open
//                             for AZCMAGENT_SIM_SLEEP_MS, and exit 0 at once
//                           escape: as orphan, but the descendant first
//                             leaves the process group (setsid), as a tool
//                             started by a setuid sudo would be out of reach
//                           closeout: close standard output and standard
//                             error, sleep AZCMAGENT_SIM_SLEEP_MS, exit with
//                             AZCMAGENT_SIM_EXIT
//                           raw: write AZCMAGENT_SIM_OUTPUT to standard
//                             output exactly as given, exit 0
//                           probe: describe this process as JSON (argv, open
//                             descriptors, SigBlk and SigIgn of
//                             /proc/self/status, whether it leads its own
//                             process group, what standard input is, the
//                             working directory, the real user id,
//                             AZCMAGENT_SIM_TOKEN)
//   AZCMAGENT_SIM_STATUS    Connected (default) or Disconnected
//   AZCMAGENT_SIM_MACHINE   machine name (default arc-sim-01)
//   AZCMAGENT_SIM_EXIT      exit status for fail (default 2) and closeout (0)
//   AZCMAGENT_SIM_STDERR    standard error text for fail (default "boom\n")
//   AZCMAGENT_SIM_SLEEP_MS  milliseconds for sleep, orphan, escape, closeout
//                           (default 60000)
//   AZCMAGENT_SIM_BYTES     output size for big (default 16777216)
//   AZCMAGENT_SIM_SIGNAL    signal number for signal (default 11, SIGSEGV)
//   AZCMAGENT_SIM_OUTPUT    standard output for raw (default empty)
//   AZCMAGENT_SIM_PIDFILE   where orphan and escape write the descendant's
//                           process id (optional)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: azcmagent-sim show|check [-j]\n"
    "A stand-in for the connected-machine agent tool. Environment knobs:\n"
    "  AZCMAGENT_SIM_MODE      ok|fail|sleep|big|signal|orphan|escape|closeout|raw|probe\n"
    "  AZCMAGENT_SIM_STATUS    Connected (default) or Disconnected\n"
    "  AZCMAGENT_SIM_MACHINE   machine name (default arc-sim-01)\n"
    "  AZCMAGENT_SIM_EXIT      exit status for fail (default 2) and closeout (default 0)\n"
    "  AZCMAGENT_SIM_STDERR    standard error text for fail (default \"boom\\n\")\n"
    "  AZCMAGENT_SIM_SLEEP_MS  milliseconds for sleep/orphan/escape/closeout (default 60000)\n"
    "  AZCMAGENT_SIM_BYTES     output size for big (default 16777216)\n"
    "  AZCMAGENT_SIM_SIGNAL    signal number for signal (default 11)\n"
    "  AZCMAGENT_SIM_OUTPUT    standard output for raw\n"
    "  AZCMAGENT_SIM_PIDFILE   file for the descendant's pid (orphan, escape)\n";

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

long long EnvNumber(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return *end == '\0' ? n : fallback;
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void SleepMs(long long ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// UTC time `secondsAgo` seconds before now, as 2025-03-04T05:06:07Z.
std::string UtcTime(long secondsAgo) {
  const time_t t = std::time(nullptr) - secondsAgo;
  tm parts{};
  ::gmtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buf;
}

struct Endpoint {
  const char* url;
  bool reachableWhenDisconnected;
};

constexpr Endpoint kEndpoints[] = {
    {"https://management.azure.com", false},
    {"https://login.microsoftonline.com", false},
    {"https://gbl.his.arc.azure.com", false},
    {"https://westeurope.his.arc.azure.com", true},
    {"https://agentserviceapi.guestconfiguration.azure.com", true},
    {"https://westeurope-gas.guestconfiguration.azure.com", true},
};

std::string ShowJson(bool connected) {
  std::string out = "{\n";
  out += "  \"resourceName\": " + Quote(Env("AZCMAGENT_SIM_MACHINE", "arc-sim-01")) + ",\n";
  out += "  \"resourceGroup\": \"rg-arc-sim\",\n";
  out += "  \"subscriptionId\": \"5f1c2a8e-3b7d-4e29-9a61-0c4d8e2f7b13\",\n";
  out += "  \"tenantId\": \"8a4e0d2c-61f9-4b3a-b7e5-2d9c1f0a6e48\",\n";
  out += "  \"vmId\": \"c3d9e1f2-7a4b-4c8d-9e0f-1a2b3c4d5e6f\",\n";
  out += "  \"location\": \"westeurope\",\n";
  out += "  \"cloud\": \"AzureCloud\",\n";
  out += "  \"agentVersion\": \"1.48.02881.1941\",\n";
  out += std::string("  \"status\": \"") + (connected ? "Connected" : "Disconnected") + "\",\n";
  out += "  \"lastHeartbeat\": \"" + UtcTime(connected ? 37 : 3 * 3600 + 12) + "\",\n";
  out += "  \"httpsProxy\": \"\",\n";
  out += "  \"extensionServiceStatus\": \"running\",\n";
  out += "  \"guestConfigurationServiceStatus\": \"running\"\n";
  out += "}\n";
  return out;
}

std::string CheckJson(bool connected) {
  std::string out = "{\n";
  out += "  \"location\": \"westeurope\",\n";
  out += "  \"cloud\": \"AzureCloud\",\n";
  out += std::string("  \"status\": \"") + (connected ? "Connected" : "Disconnected") + "\",\n";
  out += "  \"endpoints\": [\n";
  bool first = true;
  for (const Endpoint& e : kEndpoints) {
    const bool reachable = connected || e.reachableWhenDisconnected;
    if (!first) out += ",\n";
    first = false;
    out += "    {\"endpoint\": " + Quote(e.url) +
           ", \"reachable\": " + (reachable ? "true" : "false") + ", \"private\": false, ";
    out += reachable ? "\"tls\": \"1.3\"}" : "\"error\": \"dial tcp: i/o timeout\"}";
  }
  out += "\n  ]\n}\n";
  return out;
}

std::string PlainText(bool show, bool connected) {
  const char* status = connected ? "Connected" : "Disconnected";
  if (show) {
    return "Resource Name                           : " +
           Env("AZCMAGENT_SIM_MACHINE", "arc-sim-01") +
           "\nResource Group Name                     : rg-arc-sim\n"
           "Agent Status                            : " +
           status + "\n";
  }
  std::string out;
  for (const Endpoint& e : kEndpoints) {
    out += std::string(e.url) + ": " +
           (connected || e.reachableWhenDisconnected ? "reachable" : "unreachable") + "\n";
  }
  return out;
}

// The value of `key` in /proc/self/status ("SigBlk"), without blanks.
std::string StatusField(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      std::string value = line.substr(prefix.size());
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return "";
}

std::string Probe(int argc, char** argv) {
  std::string out = "{\"argv\":[";
  for (int i = 0; i < argc; ++i) out += (i > 0 ? "," : "") + Quote(argv[i]);
  out += "],\"fds\":[";
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    bool first = true;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd == ::dirfd(dir)) continue;
      out += (first ? "" : ",") + std::to_string(fd);
      first = false;
    }
    ::closedir(dir);
  }
  out += "],\"sigBlk\":" + Quote(StatusField("SigBlk"));
  out += ",\"sigIgn\":" + Quote(StatusField("SigIgn"));
  out += std::string(",\"pgrpLeader\":") + (::getpgrp() == ::getpid() ? "true" : "false");
  char link[4096];
  const ssize_t n = ::readlink("/proc/self/fd/0", link, sizeof link - 1);
  out += ",\"stdin\":" + Quote(n > 0 ? std::string(link, static_cast<std::size_t>(n)) : "");
  char cwd[4096];
  out += ",\"cwd\":" + Quote(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "");
  out += ",\"uid\":" + std::to_string(::getuid());
  out += ",\"token\":" + Quote(Env("AZCMAGENT_SIM_TOKEN", "")) + "}\n";
  return out;
}

void Big(long long bytes) {
  const std::string head = "{\"padding\":\"";
  const std::string tail = "\"}\n";
  const std::string_view pattern = "0123456789abcdef";
  std::string out = head;
  const long long pad = bytes - static_cast<long long>(head.size() + tail.size());
  out.reserve(head.size() + static_cast<std::size_t>(pad > 0 ? pad : 0) + tail.size());
  for (long long i = 0; i < pad; i += 16) {
    out.append(pattern.substr(0, static_cast<std::size_t>(std::min<long long>(16, pad - i))));
  }
  out += tail;
  if (bytes < static_cast<long long>(out.size())) out.resize(bytes > 0 ? bytes : 0);
  const std::string_view line = "warning: padding the answer\n";
  std::string err;
  while (err.size() < out.size()) err += line;
  err.resize(out.size());
  // Interleaved, so that a reader that drains only one pipe at a time stalls.
  constexpr std::size_t kChunk = 8192;
  for (std::size_t at = 0; at < out.size(); at += kChunk) {
    WriteAll(STDOUT_FILENO, std::string_view(out).substr(at, kChunk));
    WriteAll(STDERR_FILENO, std::string_view(err).substr(at, kChunk));
  }
}

// Forks a descendant that keeps standard output and standard error open
// for AZCMAGENT_SIM_SLEEP_MS; with `leaveGroup` it first leaves the group.
void LeaveDescendant(bool leaveGroup) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (leaveGroup) ::setsid();
    SleepMs(EnvNumber("AZCMAGENT_SIM_SLEEP_MS", 60000));
    ::_exit(0);
  }
  const std::string pidFile = Env("AZCMAGENT_SIM_PIDFILE", "");
  if (pid > 0 && !pidFile.empty()) {
    std::ofstream(pidFile) << pid << "\n";
  }
}

// Ends the process by `sig`, without a core file; 125 when the signal did
// not end it.
int EndBySignal(int sig) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(sig, SIG_DFL);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = Env("AZCMAGENT_SIM_MODE", "ok");
  if (mode == "probe") {
    WriteAll(STDOUT_FILENO, Probe(argc, argv));
    return 0;
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    WriteAll(STDOUT_FILENO, kUsage);
    return 0;
  }
  const std::string_view sub = argc >= 2 ? argv[1] : "";
  if (sub != "show" && sub != "check") {
    WriteAll(STDERR_FILENO, "azcmagent-sim: unknown command \"" + std::string(sub) + "\"\n");
    WriteAll(STDERR_FILENO, kUsage);
    return 2;
  }
  bool json = false;
  for (int i = 2; i < argc; ++i) json = json || std::strcmp(argv[i], "-j") == 0;
  const bool connected = Env("AZCMAGENT_SIM_STATUS", "Connected") != "Disconnected";
  const std::string answer = !json           ? PlainText(sub == "show", connected)
                             : sub == "show" ? ShowJson(connected)
                                             : CheckJson(connected);

  if (mode == "ok") {
    WriteAll(STDOUT_FILENO, answer);
  } else if (mode == "fail") {
    WriteAll(STDERR_FILENO, Env("AZCMAGENT_SIM_STDERR", "boom\n"));
    return static_cast<int>(EnvNumber("AZCMAGENT_SIM_EXIT", 2));
  } else if (mode == "sleep") {
    WriteAll(STDOUT_FILENO, answer.substr(0, answer.size() / 2));
    SleepMs(EnvNumber("AZCMAGENT_SIM_SLEEP_MS", 60000));
    WriteAll(STDOUT_FILENO, answer.substr(answer.size() / 2));
  } else if (mode == "big") {
    Big(EnvNumber("AZCMAGENT_SIM_BYTES", 16 << 20));
  } else if (mode == "signal") {
    return EndBySignal(static_cast<int>(EnvNumber("AZCMAGENT_SIM_SIGNAL", SIGSEGV)));
  } else if (mode == "orphan" || mode == "escape") {
    WriteAll(STDOUT_FILENO, answer);
    LeaveDescendant(mode == "escape");
  } else if (mode == "closeout") {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    SleepMs(EnvNumber("AZCMAGENT_SIM_SLEEP_MS", 60000));
    return static_cast<int>(EnvNumber("AZCMAGENT_SIM_EXIT", 0));
  } else if (mode == "raw") {
    WriteAll(STDOUT_FILENO, Env("AZCMAGENT_SIM_OUTPUT", ""));
  } else {
    WriteAll(STDERR_FILENO, "azcmagent-sim: unknown AZCMAGENT_SIM_MODE \"" + mode + "\"\n");
    return 2;
  }
  return 0;
}
