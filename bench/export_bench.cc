// Export of "tarnwick.show" against the simulated agent tool, next to the
// least one can do to run the same tool: posix_spawn with /dev/null on
// standard input and two pipes, one poll loop over them, waitpid. What
// Export adds on top (the existence check, the deadline, the clean signal
// state, the process group, the debug record) should cost at most a tenth
// more. Prints the median of each and their ratio.
//
// Run: build/<dir>/bench/export_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log/logger.h"
#include "plugin/interfaces.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/tool_run.h"

#ifndef AZCMAGENT_SIM_PATH
#error "AZCMAGENT_SIM_PATH must name the azcmagent-sim binary"
#endif

extern char** environ;

namespace {

const std::string kSim = AZCMAGENT_SIM_PATH;

class NullLogger final : public tarnwick::log::Logger {
 public:
  void Logf(tarnwick::log::Level, std::string_view, std::span<const tarnwick::fmt::Arg>) override {}
};

class NoRegexp final : public tarnwick::plugin::RegexpMatcher {
 public:
  MatchResult Match(const std::string&, const std::string&, int64_t, const std::string*) override {
    return {};
  }
};

class NoOutput final : public tarnwick::plugin::ResultWriter {
 public:
  void Flush() override {}
  std::int64_t PersistSlotsAvailable() override { return 0; }
  std::int64_t SlotsAvailable() override { return 0; }
  void Write(const tarnwick::plugin::Result&) override {}
};

class Context final : public tarnwick::plugin::ContextProvider {
 public:
  std::uint64_t ClientID() const override { return 0; }
  std::string Delay() const override { return ""; }
  tarnwick::plugin::RegexpMatcher& GlobalRegexp() override { return regexp_; }
  std::uint64_t ItemID() const override { return 0; }
  tarnwick::plugin::Meta* Meta() override { return nullptr; }
  tarnwick::plugin::ResultWriter& Output() override { return output_; }
  std::int64_t Timeout() const override { return 30; }

 private:
  NoRegexp regexp_;
  NoOutput output_;
};

void BM_Export(benchmark::State& state) {
  tarnwick::TARNWICK plugin;
  plugin.Logger = std::make_shared<NullLogger>();
  plugin.SetSettings({kSim, false, 0}, 0);
  Context ctx;
  std::size_t bytes = 0;
  for (auto _ : state) {
    tarnwick::plugin::ExportResult r = plugin.Export("tarnwick.show", {}, ctx);
    if (!r.value) {
      state.SkipWithError("export failed");
      break;
    }
    bytes += r.value->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same tool, run the plain way; no checks, no deadline.
void BM_DirectSpawn(benchmark::State& state) {
  // The command line the plugin runs for tarnwick.show, without sudo.
  std::vector<std::string> line =
      tarnwick::ToolCommandLine({kSim, false, 0}, *tarnwick::ToolArgs("tarnwick.show"));
  std::vector<char*> argv;
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::size_t bytes = 0;
  for (auto _ : state) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid;
    const int rc = ::posix_spawn(&pid, kSim.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    std::string stdoutBytes;
    std::string stderrBytes;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    char buf[64 * 1024];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (::poll(fds, 2, -1) < 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? stdoutBytes : stderrBytes).append(buf, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;  // poll skips negative descriptors
        }
      }
    }
    int status;
    ::waitpid(pid, &status, 0);
    bytes += stdoutBytes.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Many short repetitions, run in random order (see main), so that load from
// elsewhere on the machine falls on both benchmarks alike.
constexpr int kRepetitions = 40;
constexpr double kSecondsPerRepetition = 0.1;

BENCHMARK(BM_DirectSpawn)
    ->Repetitions(kRepetitions)
    ->MinTime(kSecondsPerRepetition)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Export)
    ->Repetitions(kRepetitions)
    ->MinTime(kSecondsPerRepetition)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Console output as usual, plus the median real time of each benchmark.
class MedianReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> medians;  // microseconds, by benchmark name
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto direct = reporter.medians.find("BM_DirectSpawn");
  const auto exported = reporter.medians.find("BM_Export");
  if (direct == reporter.medians.end() || exported == reporter.medians.end()) return 0;
  std::printf("\nmedian direct spawn: %.1f us\nmedian Export:       %.1f us\n", direct->second,
              exported->second);
  std::printf("Export / direct spawn: %.3f (target <= 1.10)\n", exported->second / direct->second);
  return 0;
}
