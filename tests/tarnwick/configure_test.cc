// TARNWICK's Validate and Configure over private options in the agent's
// JSON form, built here from configuration text.
#include <gtest/gtest.h>

#include "conf/json_form.h"
#include "conf/node.h"
#include "conf/parser.h"
#include "tarnwick/tarnwick.h"

namespace tarnwick {
namespace {

// The JSON form of `text` (one option a line), as the agent forwards it.
types::JsonValue Form(const std::string& text) {
  conf::Node root;
  // A parse failure is recorded as a test failure, but the tree is converted anyway.
  EXPECT_EQ(conf::parseConfig(root, text), nullptr);
  return conf::ToJSON(root);
}

TEST(Validate, Messages) {
  struct Case {
    const char* name;
    types::JsonValue options;
    std::string want;  // empty: accepted
  };
  const Case cases[] = {
      {"no private options", types::JsonValue(), ""},
      {"all three", Form("Binary=/opt/tool\nUseSudo=false\nTimeout=30"), ""},
      {"timeout with suffix", Form("Binary=/opt/tool\nUseSudo=true\nTimeout=2m"), ""},
      {"timeout empty", Form("Binary=/opt/tool\nUseSudo=true\nTimeout="), ""},
      {"nothing configured", Form(""),
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: cannot find mandatory "
       "parameter Binary"},
      {"only Binary", Form("Binary=/opt/tool"),
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: cannot find mandatory "
       "parameter UseSudo"},
      {"UseSudo True", Form("Binary=/opt/tool\nUseSudo=True\nTimeout=3"),
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: invalid parameter "
       "UseSudo at line 2: invalid boolean value"},
      {"UseSudo empty", Form("Binary=/opt/tool\nUseSudo=\nTimeout=3"),
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: invalid parameter "
       "UseSudo at line 2: invalid boolean value"},
      {"Timeout upper-case suffix", Form("Binary=/opt/tool\nUseSudo=false\n\nTimeout=2M"),
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: invalid parameter "
       "Timeout at line 4: strconv.ParseInt: parsing \"2M\": invalid syntax"},
      {"Timeout fraction", Form("Binary=/opt/tool\nUseSudo=false\nTimeout=1.5"),
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: invalid parameter "
       "Timeout at line 3: strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"fourth option", Form("Binary=/opt/tool\nUseSudo=false\nTimeout=3\nbinary=x"),
       "invalid Plugins.TARNWICK.* options: Cannot assign configuration: invalid parameter "
       "binary at line 4: unknown parameter"},
      {"not the tree form", types::JsonValue("Binary"),
       "invalid Plugins.TARNWICK.* options: Invalid input parameter of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh plugin for each case keeps one case's state from reaching the next.
    TARNWICK p;
    error::Error err = p.Validate(c.options);
    if (c.want.empty()) {
      EXPECT_EQ(err, nullptr) << error::Text(err);
    } else {
      ASSERT_NE(err, nullptr);
      // Sent exactly so: no capital added, no full stop.
      EXPECT_EQ(err->Error(), c.want);
      EXPECT_NE(error::Unwrap(err), nullptr) << "the unmarshalling error stays reachable";
    }
    // Validate never changes what exports read.
    EXPECT_EQ(p.CurrentSettings()->opts.Binary, "");
  }
}

TEST(Configure, AppliesAsFarAsTheFillingGot) {
  struct Case {
    const char* name;
    types::JsonValue options;
    Options want;
  };
  // Filling stops at the first failure and keeps what came before it. If Binary is missing,
  // nothing is kept. If UseSudo is missing or "True", only Binary is kept, even with Timeout=5
  // present. A bad Timeout keeps Binary and UseSudo. An unknown option does not stop the filling,
  // a negative Timeout is taken as it is, and 1h becomes 3600 seconds.
  const Case cases[] = {
      {"none", types::JsonValue(), {"", false, 0}},
      {"all three", Form("Binary=/opt/tool\nUseSudo=true\nTimeout=1h"), {"/opt/tool", true, 3600}},
      {"empty values", Form("Binary=\nUseSudo=true\nTimeout="), {"", true, 0}},
      {"extra option does not matter",
       Form("Binary=/b\nUseSudo=true\nTimeout=5\nOther=1"),
       {"/b", true, 5}},
      {"Binary missing", Form("UseSudo=true\nTimeout=5"), {"", false, 0}},
      {"UseSudo missing", Form("Binary=/b\nTimeout=5"), {"/b", false, 0}},
      {"UseSudo True", Form("Binary=/b\nUseSudo=True\nTimeout=5"), {"/b", false, 0}},
      {"Timeout bad", Form("Binary=/b\nUseSudo=true\nTimeout=1.5"), {"/b", true, 0}},
      {"Timeout negative", Form("Binary=/b\nUseSudo=false\nTimeout=-5"), {"/b", false, -5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TARNWICK p;
    // An earlier configuration must not survive.
    p.Configure(nullptr, Form("Binary=/old\nUseSudo=true\nTimeout=99"));
    // The global timeout of 7 is expected in every case, even when the private options fail, so
    // globals are applied apart from the filling.
    plugin::GlobalOptions g{7, ""};
    p.Configure(&g, c.options);
    auto s = p.CurrentSettings();
    EXPECT_EQ(s->opts.Binary, c.want.Binary);
    EXPECT_EQ(s->opts.UseSudo, c.want.UseSudo);
    EXPECT_EQ(s->opts.Timeout, c.want.Timeout);
    EXPECT_EQ(s->globalTimeout, 7);
  }
}

TEST(Configure, NoGlobalOptionsResetTheGlobalTimeout) {
  TARNWICK p;
  plugin::GlobalOptions g{12, "10.0.0.1"};
  p.Configure(&g, types::JsonValue());
  EXPECT_EQ(p.CurrentSettings()->globalTimeout, 12);
  // A null pointer counts as no globals, so the 12 set above falls back to 0 instead of being
  // kept.
  p.Configure(nullptr, types::JsonValue());
  EXPECT_EQ(p.CurrentSettings()->globalTimeout, 0);
}

}  // namespace
}  // namespace tarnwick
