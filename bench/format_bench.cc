// The cost per call of the two text builders every export goes through:
// agentErrorString, which brings an error chain to the agent's style when
// its text is asked for, and fmt::Sprintf with the formats the request
// loop and the plugin actually log and return. Each benchmark runs one
// call per iteration on texts of the sizes met in practice.
//
// Run: build/<dir>/bench/format_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "errs/errors.h"
#include "fmt/format.h"
#include "types/duration.h"

namespace tarnwick {
namespace {

struct StyleCase {
  const char* name;
  std::string text;
};

// The chains that reach the agent most often, plus the slow paths: white
// space to trim, a first letter outside ASCII, an invalid byte to replace.
const std::vector<StyleCase>& StyleCases() {
  static const std::vector<StyleCase> cases{
      {"unsupported_key", "unsupported item key"},
      {"read_chain", "failed to read request data: failed to read type header: EOF"},
      {"trim", "  \t failed to handle request: connection reset by peer \n"},
      {"non_ascii_first", "ériture impossible: write: broken pipe"},
      {"invalid_byte", "failed to unmarshal export request body: bad byte \xff here"},
      {"stderr_2k",
       "TARNWICK command failed: exit status 2 (stderr: " + std::string(2000, 'x') + ")"},
  };
  return cases;
}

void BM_AgentErrorString(benchmark::State& state) {
  const StyleCase& c = StyleCases()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.name);
  for (auto _ : state) {
    std::string out = errs::agentErrorString(c.text);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AgentErrorString)->DenseRange(0, 5);

// A wrapped chain's Error(): the raw text of the chain joined, then styled.
void BM_WrappedErrorText(benchmark::State& state) {
  const error::Error err =
      errs::Wrap(errs::Wrap(error::Plain("connection reset by peer"), "failed to read data body"),
                 "failed to read request data");
  for (auto _ : state) {
    std::string out = err->Error();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WrappedErrorText);

// The trace records of the request loop: two texts.
void BM_SprintfTrace(benchmark::State& state) {
  const std::string name = "TARNWICK";
  for (auto _ : state) {
    std::string out = fmt::Sprintf("plugin %s executing %s request", name, "Export Request");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SprintfTrace);

// The debug record of every run: a list of texts and a duration.
void BM_SprintfExecRecord(benchmark::State& state) {
  const std::vector<std::string> argv{"/opt/azcmagent/bin/azcmagent", "show", "-j"};
  const types::Duration limit = types::Duration::Seconds(10);
  for (auto _ : state) {
    std::string out = fmt::Sprintf("TARNWICK exec: %v (timeout: %s)", argv, limit);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SprintfExecRecord);

// The failure text of a run, with %v, %s and the tool's standard error.
void BM_SprintfRunFailure(benchmark::State& state) {
  const std::string why = "exit status 2";
  const std::string stderrText(static_cast<std::size_t>(state.range(0)), 'e');
  for (auto _ : state) {
    std::string out = fmt::Sprintf("TARNWICK command failed: %v (stderr: %s)", why, stderrText);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SprintfRunFailure)->Arg(16)->Arg(2048);

// %q of a path, as the not-found text quotes it.
void BM_SprintfQuote(benchmark::State& state) {
  const std::string path = "azcmagent";
  for (auto _ : state) {
    std::string out = fmt::Sprintf("exec: %q: executable file not found in $PATH", path);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SprintfQuote);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
