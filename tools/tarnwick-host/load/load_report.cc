/*
 * Turns the figures of one key's load run into its report. Failures are counted with the first
 * text kept, latencies (sorted ascending by the callers) give nearest-rank percentiles, and
 * requests over seconds give throughput. PrintLoad writes the table for a key at once, while
 * LoadJson builds one object per key for PrintLoadJson to write together as a single array.
 */
#include "load/load_report.h"

#include <algorithm>
#include <cmath>

#include "plugin/comms/json_writer.h"

namespace tarnwick::host {

// Only the first call keeps its text; later calls just add to the count, so the report shows the
// earliest failure seen.
void LoadFigures::Fail(std::string why) {
  ++failed;
  if (firstFailure.empty()) firstFailure = std::move(why);
}

double LoadFigures::Percentile(double p) const {
  if (latencyMs.empty()) return 0;
  // Rank is ceil(p percent of the count), clamped to 1..size, then made zero-based. With 12
  // latencies, p90 gives ceil(10.8) = 11, the 11th smallest at index 10. A p so small that the
  // rank rounds to 0 still picks the smallest.
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(latencyMs.size())));
  return latencyMs[std::clamp<std::size_t>(rank, 1, latencyMs.size()) - 1];
}

double LoadFigures::Throughput() const {
  // Zero when no time passed, as when nothing was answered, so no division by zero and no infinite
  // value reaches the JSON writer.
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
    // The failure text gets its own line under a blank label column, only once a failure was
    // counted.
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
  // Above 1 means the plugin's latency is longer, or its throughput higher, than the direct run's;
  // a direct figure of 0 gives 0.
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::fprintf(out, "  %-14s p50 %9.2f     p90 %9.2f     p99 %9.2f     %10.2f throughput\n",
               "plugin/direct", ratio(plugin.Percentile(50), direct->Percentile(50)),
               ratio(plugin.Percentile(90), direct->Percentile(90)),
               ratio(plugin.Percentile(99), direct->Percentile(99)),
               ratio(plugin.Throughput(), direct->Throughput()));
  std::fflush(out);
}

namespace {

types::JsonValue number(double v) { return types::JsonValue(v); }
// Counts go out as JSON numbers through a double, which holds every count below 2^53 exactly.
types::JsonValue count(std::int64_t v) { return types::JsonValue(static_cast<double>(v)); }
types::JsonValue text(const std::string& v) { return types::JsonValue(v); }

types::JsonValue figuresJson(const LoadFigures& f) {
  return types::JsonValue(types::JsonValue::Object{
      {"requests", count(f.requests)},
      {"failed", count(f.failed)},
      {"first_failure", text(f.firstFailure)},
      {"p50_ms", number(f.Percentile(50))},
      {"p90_ms", number(f.Percentile(90))},
      {"p99_ms", number(f.Percentile(99))},
      {"throughput", number(f.Throughput())},
      {"seconds", number(f.seconds)},
      {"max_in_flight", count(f.maxInFlight)},
      {"plugin_gone", types::JsonValue(f.pluginGone)},
      {"not_run", text(f.notRun)},
  });
}

}  // namespace

types::JsonValue LoadJson(const ItemKey& key, std::int64_t n, std::int64_t c,
                          const LoadFigures& plugin, const LoadFigures* direct,
                          const std::string& skipped) {
  return types::JsonValue(types::JsonValue::Object{
      {"key", text(key.text)},
      {"requests", count(n)},
      {"concurrency", count(c)},
      {"plugin", figuresJson(plugin)},
      {"direct", direct != nullptr ? figuresJson(*direct) : types::JsonValue()},
      {"direct_skipped", text(skipped)},
  });
}

void PrintLoadJson(std::FILE* out, const std::vector<types::JsonValue>& keys) {
  std::string json;
  // Every figure is finite (a rate only over a time above zero), so the
  // writer cannot fail.
  (void)comms::AppendValue(json, types::JsonValue(keys));
  json += '\n';
  std::fwrite(json.data(), 1, json.size(), out);
  std::fflush(out);
}

}  // namespace tarnwick::host
