// The interfaces a Register Response announces: the handler asks the
// plugin object which of Exporter (1), Configurator (2) and Runner (4) its
// class implements; Collector and Watcher are not announced.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plugin/base.h"
#include "plugin/comms/protocol.h"
#include "plugin/container/handler_run.h"

namespace tarnwick::container {
namespace {

using nlohmann::json;

// One part per interface; a plugin class is Base and the parts it takes.
struct Exports : plugin::Exporter {
  plugin::ExportResult Export(const std::string&, const std::vector<std::string>&,
                              plugin::ContextProvider&) override {
    return {};
  }
};
struct Configures : plugin::Configurator {
  void Configure(const plugin::GlobalOptions*, const types::JsonValue&) override {}
  error::Error Validate(const types::JsonValue&) override { return nullptr; }
};
struct Runs : plugin::Runner {
  void Start() override {}
  void Stop() override {}
};
struct CollectsAndWatches : plugin::Collector, plugin::Watcher {
  error::Error Collect() override { return nullptr; }
  std::int64_t Period() override { return 0; }
  void Watch(const std::vector<plugin::Item*>&, plugin::ContextProvider&) override {}
};

struct AnExporter : plugin::Base, Exports {};
struct AConfigurator : plugin::Base, Configures {};
struct ARunner : plugin::Base, Runs {};
struct ACollectorAndWatcher : plugin::Base, CollectsAndWatches {};
struct ExporterAndRunner : plugin::Base, Exports, Runs {};
struct AllThree : plugin::Base, Exports, Configures, Runs {};
struct AllFive : plugin::Base, Exports, Configures, Runs, CollectsAndWatches {};

// The interfaces of the Register Response for `plugin`, registered with
// one key; -1 when there is none.
template <class P>
int Announced(P& plugin) {
  testing::HandlerRun run;
  EXPECT_EQ(run.registry().RegisterMetrics(&plugin, "P", {"p.key", "A key."}), nullptr);
  EXPECT_TRUE(run.Start("P"));
  run.Send({{"id", 1}, {"type", 2}, {"version", comms::kProtocolVersion}});
  for (json frame = run.Next(); !frame.is_null(); frame = run.Next()) {
    if (frame["type"] != 3) continue;
    EXPECT_EQ(frame["name"], "P");
    // Left out when no bit is set.
    return frame.value("interfaces", 0);
  }
  ADD_FAILURE() << "no Register Response";
  return -1;
}

TEST(HandlerInterfaces, RegisterAnnouncesWhatTheClassImplements) {
  AnExporter exporter;
  AConfigurator configurator;
  ARunner runner;
  ACollectorAndWatcher collector;
  ExporterAndRunner exporterRunner;
  AllThree three;
  AllFive five;
  EXPECT_EQ(Announced(exporter), 1);
  EXPECT_EQ(Announced(configurator), 2);
  EXPECT_EQ(Announced(runner), 4);
  EXPECT_EQ(Announced(collector), 0);
  EXPECT_EQ(Announced(exporterRunner), 5);
  EXPECT_EQ(Announced(three), 7);
  EXPECT_EQ(Announced(five), 7);
}

}  // namespace
}  // namespace tarnwick::container
