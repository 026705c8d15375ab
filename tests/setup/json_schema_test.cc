// The set-up check's --json output against its schema as
// docs/OPERATING.md documents it (the section "The `--json` schema"): the
// fields and their types, the schema's number, the statuses, the step names
// in their order and the exit statuses are read from the page, and the
// output of real runs (without a problem, with one, with a configuration
// that hides every later step, and a usage error) must be exactly that. A
// field, step, status or exit status added, renamed or dropped on one side
// only fails here.
//
// Runs as any user: the check then runs for the caller, as the caller.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "setup/check_run.h"
#include "support/fake_agent.h"
#include "support/public_dir.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

const char* const kHost = TARNWICK_BINARY_DIR "/tools/tarnwick-host/tarnwick-host";
const char* const kPage = TARNWICK_SOURCE_DIR "/docs/OPERATING.md";
const char* const kSection = "### The `--json` schema";

// The schema as the page documents it.
struct Schema {
  std::map<std::string, std::string> fields;      // top-level field: type
  std::map<std::string, std::string> stepFields;  // field of a step: type
  std::string number;                             // the value of "schema"
  std::set<std::string> statuses;
  std::vector<std::string> steps;
  std::set<int> exitStatuses;
};

std::vector<std::string> codeSpans(const std::string& text) {
  std::vector<std::string> spans;
  for (std::size_t at = text.find('`'); at != std::string::npos;) {
    const std::size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    spans.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('`', end + 1);
  }
  return spans;
}

// The cells of a table row "| a | b | c |".
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::size_t at = 2;
  for (std::size_t bar = row.find(" | ", at); bar != std::string::npos; bar = row.find(" | ", at)) {
    out.push_back(row.substr(at, bar - at));
    at = bar + 3;
  }
  out.push_back(row.substr(at, row.size() - 2 - at));
  return out;
}

Schema readSchema() {
  Schema s;
  std::ifstream in(kPage);
  std::vector<std::string> paragraphs{""};
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      inSection = line == kSection;
      continue;
    }
    if (!inSection) continue;
    if (line.starts_with("| `")) {
      const std::vector<std::string> c = cells(line);
      if (c.size() != 3) continue;
      const std::string name = codeSpans(c[0]).at(0);
      if (name.starts_with("steps[].")) {
        s.stepFields[name.substr(8)] = c[1];
      } else {
        s.fields[name] = c[1];
      }
      if (name == "schema") s.number = codeSpans(c[2]).at(0);
      if (name == "steps[].status") {
        for (const std::string& st : codeSpans(c[2])) s.statuses.insert(st);
      }
      continue;
    }
    if (line.empty()) {
      paragraphs.emplace_back();
    } else {
      paragraphs.back() += " " + line;
    }
  }
  for (const std::string& p : paragraphs) {
    if (p.starts_with(" Steps,")) s.steps = codeSpans(p);
    if (p.starts_with(" Exit status:")) {
      for (const std::string& n : codeSpans(p)) {
        if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) {
          s.exitStatuses.insert(std::stoi(n));
        }
      }
    }
  }
  return s;
}

::testing::AssertionResult hasType(const json& v, const std::string& type) {
  bool ok = false;
  if (type == "number") {
    ok = v.is_number_integer();
  } else if (type == "string") {
    ok = v.is_string();
  } else if (type == "array of strings" || type == "array of objects") {
    ok = v.is_array();
    for (const json& e : v) ok = ok && (type == "array of strings" ? e.is_string() : e.is_object());
  } else {
    return ::testing::AssertionFailure() << "the page names an unknown type: " << type;
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << v << " is not " << type;
}

std::set<std::string> keysOf(const std::map<std::string, std::string>& m) {
  std::set<std::string> keys;
  for (const auto& [k, v] : m) keys.insert(k);
  return keys;
}

std::set<std::string> keysOf(const json& object) {
  std::set<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.insert(k);
  return keys;
}

void expectFollows(const json& doc, const Schema& schema) {
  ASSERT_TRUE(doc.is_object()) << doc;
  EXPECT_EQ(keysOf(doc), keysOf(schema.fields));
  for (const auto& [name, type] : schema.fields) {
    if (doc.contains(name)) {
      EXPECT_TRUE(hasType(doc[name], type)) << name;
    }
  }
  EXPECT_EQ(doc["schema"].dump(), schema.number);
  std::vector<std::string> names;
  int problems = 0;
  for (const json& step : doc["steps"]) {
    EXPECT_EQ(keysOf(step), keysOf(schema.stepFields)) << step;
    for (const auto& [name, type] : schema.stepFields) {
      if (step.contains(name)) {
        EXPECT_TRUE(hasType(step[name], type)) << name;
      }
    }
    EXPECT_EQ(schema.statuses.count(step.value("status", "")), 1u) << step;
    if (step["status"] == "problem") ++problems;
    names.push_back(step.value("step", ""));
  }
  EXPECT_EQ(names, schema.steps);
  EXPECT_EQ(doc["problems"], problems);
}

TEST(JsonSchemaTest, OutputIsTheDocumentedSchema) {
  const Schema schema = readSchema();
  ASSERT_FALSE(schema.fields.empty() || schema.stepFields.empty() || schema.steps.empty() ||
               schema.statuses.empty() || schema.exitStatuses.empty() || schema.number.empty())
      << kPage << " has no complete section " << kSection;

  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  PublicDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string plugin = "Plugins.TARNWICK.Binary=" + SimToolBinary() +
                             "\nPlugins.TARNWICK.UseSudo=false\nPlugins.TARNWICK.Timeout=10\n";
  const std::string main = "Timeout=30\nInclude=plugin.conf\n";
  const std::string marker = dir.path() + "/zrv-tarnwick-start.log";
  struct Case {
    const char* name;
    std::string plugin;  // the plugin's file
    int exitStatus;
  };
  const Case cases[] = {
      {"no problem", plugin + "Plugins.TARNWICK.System.Path=" + PluginBinary() + "\n", 0},
      {"a problem: no System.Path", plugin, 1},
      // Every later step skipped, listed all the same.
      {"a refused configuration", "Plugins.TARNWICK.UseSudo=True\n", 1},
  };
  std::set<int> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(dir.Write("plugin.conf", c.plugin, 0644).empty());
    const std::string config = dir.Write("agent.conf", main, 0644);
    ASSERT_FALSE(dir.Write("zrv-tarnwick-start.log", "x starting\n", 0644).empty());
    const CheckRun run = RunProgramAs(kHost, {"--check-setup", "-c", config, "--user", me->pw_name,
                                              "--marker", marker, "--json"});
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
    seen.insert(run.exitStatus);
    const json doc = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with("}\n") && run.out.find('\n') == run.out.size() - 1)
        << "not one line: " << run.out;
    expectFollows(doc, schema);
  }
  const CheckRun usage = RunProgramAs(kHost, {"--check-setup", "--json"});
  EXPECT_EQ(usage.out, "");
  seen.insert(usage.exitStatus);
  EXPECT_EQ(seen, schema.exitStatuses);
}

}  // namespace
}  // namespace tarnwick::testing
