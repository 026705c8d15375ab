// How plugin_probe reports: its figures by name, kept until the probe ends
// and then written as one JSON object on standard output (PrintFigures),
// for scripts/bench-report.py to read; and the small statistics behind the
// figures.
//
// Thread-safety: the figures are one record of the process; give them and
// print them from one thread.
#ifndef TARNWICK_BENCH_PROBE_FIGURES_H_
#define TARNWICK_BENCH_PROBE_FIGURES_H_

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick::probe {

using Clock = std::chrono::steady_clock;

// Sets the figure `name`; a later value of the same name replaces the
// earlier one in its place.
void Figure(const std::string& name, double value);  // rounded to three decimals
void Figure(const std::string& name, long long value);
void Figure(const std::string& name, const std::string& value);

// Appends `text` to the figure `name`, a list of texts (each failure that
// came, with how often).
void FigureItem(const std::string& name, const std::string& text);

// Writes every figure given so far, in the order of their names' first
// appearance, as one JSON object on standard output: numbers (null for one
// that is not finite), texts and lists of texts.
void PrintFigures();

double MsBetween(Clock::time_point from, Clock::time_point to);

// The nearest-rank percentile `p` (0: the lowest) of `values`; 0 without any.
double Percentile(std::vector<double> values, double p);

}  // namespace tarnwick::probe

#endif  // TARNWICK_BENCH_PROBE_FIGURES_H_
