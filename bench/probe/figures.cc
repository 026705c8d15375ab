#include "probe/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnwick::probe {

void Figure(const std::string& name, double value) {
  std::printf("%s=%.3f\n", name.c_str(), value);
}

void Figure(const std::string& name, long long value) {
  std::printf("%s=%lld\n", name.c_str(), value);
}

void Figure(const std::string& name, const std::string& value) {
  std::string oneLine = value;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  std::printf("%s=%s\n", name.c_str(), oneLine.c_str());
}

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace tarnwick::probe
