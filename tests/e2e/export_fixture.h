// The fixture of the end-to-end Export tests: one run of the real plugin
// binary per test, with the session's conversations.
#ifndef TARNWICK_TESTS_E2E_EXPORT_FIXTURE_H_
#define TARNWICK_TESTS_E2E_EXPORT_FIXTURE_H_

#include <gtest/gtest.h>

#include "support/plugin_session.h"

namespace tarnwick::testing {

class ExportTest : public ::testing::Test, protected PluginSession {
 protected:
  void Configure(const nlohmann::json& options, int globalTimeout = 0) {
    ConfigureOptions(options, globalTimeout);
  }
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_E2E_EXPORT_FIXTURE_H_
