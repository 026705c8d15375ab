// The plugin's option record as the agent's private options fill it. The
// record is copied here as the plugin defines it: three untagged fields,
// all mandatory, matched by their exact names.
#include <gtest/gtest.h>

#include "conf/unmarshal.h"
#include "test_tree.h"

namespace tarnwick::conf {
namespace {

using testing::NodeJ;
using testing::Root;
using testing::ValueJ;

// The field types decide parsing. Binary takes the text verbatim. UseSudo accepts only lowercase
// true or false. Timeout is a signed integer that may carry a time suffix, so 2m becomes 120.
struct Options {
  std::string Binary;
  bool UseSudo = false;
  std::int64_t Timeout = 0;
};
// Each entry pairs a parameter name with a member pointer. With no tag, every field is mandatory
// and matched by exactly this name. Unmarshal fills the fields in this order, which decides which
// failure is reported first.
const Record<Options>& Describe(const Options*) {
  static const Record<Options> r{
      {"Binary", &Options::Binary},
      {"UseSudo", &Options::UseSudo},
      {"Timeout", &Options::Timeout},
  };
  return r;
}

// The private options as the agent sends them, one parameter per line from
// line 12 on; a null value leaves the parameter out.
std_::JsonValue Private(std::vector<std::pair<std::string, const char*>> params) {
  std::vector<nlohmann::json> nodes;
  // The line is a double because NodeJ and ValueJ take it as a JSON number. It advances even for a
  // left-out parameter, so each parameter keeps the line of its place in the list.
  double line = 12;
  for (const auto& [name, value] : params) {
    if (value != nullptr) nodes.push_back(NodeJ(name, line, {ValueJ(line, value)}));
    ++line;
  }
  return Root(std::move(nodes));
}

// A failure stops the fill: earlier fields stay set and later ones keep their initial values, as
// the want columns show. Unknown parameters are checked only after every field is filled, so the
// last case still sets Timeout to 5 before timeout is reported.
TEST(OptionsTest, FillsFieldsInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    std_::JsonValue in;
    const char* err;
    Options want;
  };
  const char* bin = "/opt/azcmagent/bin/azcmagent";
  // A default-constructed JsonValue, JSON null, counts as no parameters at all, so the first
  // mandatory field, Binary, is reported.
  const Case cases[] = {
      {"all three",
       Private({{"Binary", bin}, {"UseSudo", "true"}, {"Timeout", "45"}}),
       "",
       {bin, true, 45}},
      {"timeout with suffix",
       Private({{"Binary", bin}, {"UseSudo", "false"}, {"Timeout", "2m"}}),
       "",
       {bin, false, 120}},
      {"empty timeout and binary",
       Private({{"Binary", ""}, {"UseSudo", "true"}, {"Timeout", ""}}),
       "",
       {"", true, 0}},
      {"negative timeout",
       Private({{"Binary", bin}, {"UseSudo", "true"}, {"Timeout", "-5"}}),
       "",
       {bin, true, -5}},
      {"nothing",
       std_::JsonValue(),
       "Cannot assign configuration: cannot find mandatory parameter Binary",
       {}},
      {"only Binary",
       Private({{"Binary", bin}}),
       "Cannot assign configuration: cannot find mandatory parameter UseSudo",
       {bin, false, 0}},
      {"Binary missing",
       Private({{"Binary", nullptr}, {"UseSudo", "true"}, {"Timeout", "5"}}),
       "Cannot assign configuration: cannot find mandatory parameter Binary",
       {}},
      {"UseSudo True",
       Private({{"Binary", bin}, {"UseSudo", "True"}, {"Timeout", "5"}}),
       "Cannot assign configuration: invalid parameter UseSudo at line 13: invalid boolean value",
       {bin, false, 0}},
      {"UseSudo empty",
       Private({{"Binary", bin}, {"UseSudo", ""}, {"Timeout", "5"}}),
       "Cannot assign configuration: invalid parameter UseSudo at line 13: invalid boolean value",
       {bin, false, 0}},
      {"Timeout 2M",
       Private({{"Binary", bin}, {"UseSudo", "true"}, {"Timeout", "2M"}}),
       "Cannot assign configuration: invalid parameter Timeout at line 14: "
       "strconv.ParseInt: parsing \"2M\": invalid syntax",
       {bin, true, 0}},
      {"Timeout 1.5",
       Private({{"Binary", bin}, {"UseSudo", "true"}, {"Timeout", "1.5"}}),
       "Cannot assign configuration: invalid parameter Timeout at line 14: "
       "strconv.ParseInt: parsing \"1.5\": invalid syntax",
       {bin, true, 0}},
      {"fourth option in other letter case",
       Private({{"Binary", bin}, {"UseSudo", "true"}, {"Timeout", "5"}, {"timeout", "6"}}),
       "Cannot assign configuration: invalid parameter timeout at line 15: unknown parameter",
       {bin, true, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record per case, so the want values show exactly what one call wrote.
    Options opts;
    const errs::Error err = Unmarshal(c.in, &opts);
    EXPECT_EQ(err ? err->Error() : "", c.err);
    EXPECT_EQ(opts.Binary, c.want.Binary);
    EXPECT_EQ(opts.UseSudo, c.want.UseSudo);
    EXPECT_EQ(opts.Timeout, c.want.Timeout);
  }
}

}  // namespace
}  // namespace tarnwick::conf
