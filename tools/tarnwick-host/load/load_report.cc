#include "load/load_report.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::host {

void LoadFigures::Fail(std::string why) {
  ++failed;
  if (firstFailure.empty()) firstFailure = std::move(why);
}

double LoadFigures::Percentile(double p) const {
  if (latencyMs.empty()) return 0;
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(latencyMs.size())));
  return latencyMs[std::clamp<std::size_t>(rank, 1, latencyMs.size()) - 1];
}

double LoadFigures::Throughput() const {
  return seconds > 0 ? static_cast<double>(requests) / seconds : 0;
}

void PrintLoad(std::FILE* out, const ItemKey& key, std::int64_t n, std::int64_t c,
               const LoadFigures& plugin, const LoadFigures* direct, const std::string& skipped) {
  std::fprintf(out, "%s: %lld requests, concurrency %lld\n", key.text.c_str(),
               static_cast<long long>(n), static_cast<long long>(c));
  auto line = [out](const char* label, const LoadFigures& f) {
    std::fprintf(out,
                 "  %-14s p50 %9.3f ms  p90 %9.3f ms  p99 %9.3f ms  %10.1f req/s  "
                 "max in flight %lld  failed %lld\n",
                 label, f.Percentile(50), f.Percentile(90), f.Percentile(99), f.Throughput(),
                 static_cast<long long>(f.maxInFlight), static_cast<long long>(f.failed));
    if (!f.firstFailure.empty()) {
      std::fprintf(out, "  %-14s first failure: %s\n", "", f.firstFailure.c_str());
    }
  };
  line("plugin", plugin);
  if (direct == nullptr) {
    std::fprintf(out, "  %-14s not run: %s\n", "direct", skipped.c_str());
    return;
  }
  line("direct", *direct);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::fprintf(out, "  %-14s p50 %9.2f     p90 %9.2f     p99 %9.2f     %10.2f throughput\n",
               "plugin/direct", ratio(plugin.Percentile(50), direct->Percentile(50)),
               ratio(plugin.Percentile(90), direct->Percentile(90)),
               ratio(plugin.Percentile(99), direct->Percentile(99)),
               ratio(plugin.Throughput(), direct->Throughput()));
  std::fflush(out);
}

}  // namespace tarnwick::host
