// Encoding and decoding of Export Responses whose value is typical tool
// output: indented JSON text, so the value carries many quotes and line
// breaks to escape. Bytes processed are the bytes of the encoded body.
#include <benchmark/benchmark.h>

#include <string>

#include "plugin/comms/messages.h"

namespace tarnwick::comms {
namespace {

// Indented JSON of the kind the connected-machine agent prints, repeated to
// `size` bytes.
std::string ToolOutput(std::size_t size) {
  static const std::string block = R"({
  "resourceName": "host-01.example.internal",
  "resourceGroup": "rg-arc-production",
  "subscriptionId": "3f2c1a9e-8b7d-4c6e-9f01-2a3b4c5d6e7f",
  "location": "westeurope",
  "status": "Connected",
  "agentVersion": "1.38.02628.1100",
  "lastHeartbeat": "2024-05-01T12:00:00Z",
  "proxy": null,
  "extensions": [
    {"name": "AzureMonitorLinuxAgent", "state": "Succeeded", "version": "1.29.4"},
    {"name": "MDE.Linux", "state": "Succeeded", "version": "1.0.3.5"}
  ],
  "checks": {"https://login.microsoftonline.com": "reachable", "https://gbl.his.arc.azure.com": "reachable"}
}
)";
  std::string out;
  while (out.size() < size) out += block;
  out.resize(size);
  return out;
}

ExportResponse Response(std::size_t size) {
  return ExportResponse{{42, ExportResponseType}, ToolOutput(size), ""};
}

void BM_EncodeExportResponse(benchmark::State& state) {
  const ExportResponse m = Response(static_cast<std::size_t>(state.range(0)));
  std::string body;
  for (auto _ : state) {
    body.clear();
    if (Marshal(m, body)) state.SkipWithError("marshal failed");
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

void BM_DecodeExportResponse(benchmark::State& state) {
  std::string body;
  if (Marshal(Response(static_cast<std::size_t>(state.range(0))), body)) {
    state.SkipWithError("marshal failed");
    return;
  }
  for (auto _ : state) {
    ExportResponse m;
    if (Unmarshal(body, m)) state.SkipWithError("unmarshal failed");
    benchmark::DoNotOptimize(m.Value->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

BENCHMARK(BM_EncodeExportResponse)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecodeExportResponse)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
}  // namespace tarnwick::comms

BENCHMARK_MAIN();
