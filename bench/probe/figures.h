// How plugin_probe reports: one "name=value" line per figure on standard
// output, for scripts/bench.sh to read, and the small statistics behind
// the figures.
//
// Thread-safety: Figure writes to stdout; call it from one thread.
#ifndef TARNWICK_BENCH_PROBE_FIGURES_H_
#define TARNWICK_BENCH_PROBE_FIGURES_H_

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick::probe {

using Clock = std::chrono::steady_clock;

void Figure(const std::string& name, double value);  // three decimals
void Figure(const std::string& name, long long value);
void Figure(const std::string& name, const std::string& value);  // line ends become blanks

double MsBetween(Clock::time_point from, Clock::time_point to);

// The nearest-rank percentile `p` (0: the lowest) of `values`; 0 without any.
double Percentile(std::vector<double> values, double p);

}  // namespace tarnwick::probe

#endif  // TARNWICK_BENCH_PROBE_FIGURES_H_
