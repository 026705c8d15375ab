/*
 * Exercises Registry::RegisterMetrics, which takes a plugin pointer, a plugin name and a flat list
 * of key and description pairs, along with OperationNames and GetByName. Each case builds a fresh
 * Registry, registers, then reads the error text, metricsByKey and GetByName to see what was kept.
 * The tests cover the list's length, key format, description wording, the check that each
 * operation a class has comes with its interface, duplicate keys and names, when Init runs, and
 * the UsrPrm flag.
 */
#include "plugin/registry.h"

#include <gtest/gtest.h>

#include "plugin/base.h"

namespace tarnwick::plugin {
namespace {

// Counts Init calls so NamesKeysAndInit can tell when registration initializes the plugin.
// Forwarding to Base::Init keeps the name that Name later returns.
struct ExportPlugin : Base, Exporter {
  ExportResult Export(const std::string&, const std::vector<std::string>&,
                      ContextProvider&) override {
    return {};
  }
  int inits = 0;
  void Init(const std::string& name) override {
    ++inits;
    Base::Init(name);
  }
};

// Offers Collect, Export and Watch without their interfaces (it does
// implement Runner, so only the operation checks can refuse it).
struct Impostor : Base, Runner {
  void Start() override {}
  void Stop() override {}
  void Watch() {}
  int Export(int) { return 0; }
  void Collect() {}
};

// Has no plugin interface at all, which InterfaceChecks expects to be refused.
struct OnlyBase : Base {};

// Operations inherited from a base class count as the plugin's own.
struct WithValidate {
  // Not a plugin type, yet its Validate shows up in InheritsValidate's operation names.
  void Validate() {}
};
struct InheritsValidate : Base, Exporter, WithValidate {
  ExportResult Export(const std::string&, const std::vector<std::string>&,
                      ContextProvider&) override {
    return {};
  }
};

// Names come back sorted rather than in declaration order, and a member counts by name alone:
// Impostor's Export(int) is listed even though its signature differs from Exporter's.
TEST(OperationNames, FromTheClassItself) {
  EXPECT_EQ(OperationNames<ExportPlugin>(), (std::vector<std::string_view>{"Export"}));
  EXPECT_EQ(OperationNames<Impostor>(),
            (std::vector<std::string_view>{"Collect", "Export", "Start", "Stop", "Watch"}));
  EXPECT_EQ(OperationNames<OnlyBase>(), (std::vector<std::string_view>{}));
  EXPECT_EQ(OperationNames<InheritsValidate>(),
            (std::vector<std::string_view>{"Export", "Validate"}));
}

TEST(Registry, ListChecks) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
    std::string want;
  };
  // Fewer than two entries, or an odd count, is refused before any pair is looked at, and the
  // plugin's name is not registered either.
  const Case cases[] = {
      {"empty", {}, "Expected at least one metric and its description."},
      {"one", {"a"}, "Expected at least one metric and its description."},
      {"three", {"a", "A.", "b"}, "Expected even number of metric and description parameters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry r;
    ExportPlugin p;
    error::Error err = r.RegisterMetrics(&p, "P", c.params);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Error(), c.want);
    EXPECT_TRUE(r.metricsByKey().empty());
    EXPECT_NE(r.GetByName("P").err, nullptr);
  }
}

TEST(Registry, KeyAndDescriptionChecks) {
  struct Case {
    const char* name;
    std::string key;
    std::string desc;
    std::string want;  // empty: accepted
  };
  // Keys: a lone dot or hyphen passes, while a blank, slash, bracket, colon, non-ASCII letter or
  // empty key fails, and the key appears in the error unescaped. Descriptions must be non-empty,
  // must not start lower case (judged beyond ASCII, per the e acute and sharp s cases), and must
  // end in a dot. Their error quotes the description with escapes, so a line feed shows as \n.
  const Case cases[] = {
      {"plain", "tarnwick.show", "Show it.", ""},
      {"single dot key", ".", "X.", ""},
      {"single hyphen key", "-", "X.", ""},
      {"blank in key", "a b", "X.", "Cannot register metric \"a b\" having invalid format."},
      {"slash", "a/b", "X.", "Cannot register metric \"a/b\" having invalid format."},
      {"brackets", "a[1]", "X.", "Cannot register metric \"a[1]\" having invalid format."},
      {"colon", "a:b", "X.", "Cannot register metric \"a:b\" having invalid format."},
      {"non-ASCII letter", "\xC3\xA9", "X.",
       "Cannot register metric \"\xC3\xA9\" having invalid format."},
      {"empty key", "", "X.", "Cannot register metric \"\" having invalid format."},
      {"trailing line feed, shown unescaped", "a\n", "",
       "Cannot register metric \"a\n\" having invalid format."},
      {"empty description", "k", "", "Cannot register metric \"k\" with empty description."},
      {"lower-case ASCII", "k", "abc.",
       "Cannot register metric \"k\" with description without capital first letter: \"abc.\"."},
      {"lower-case e acute", "k", "\xC3\xA9t\xC3\xA9.",
       "Cannot register metric \"k\" with description without capital first letter: "
       "\"\xC3\xA9t\xC3\xA9.\"."},
      {"sharp s", "k", "\xC3\x9F.",
       "Cannot register metric \"k\" with description without capital first letter: "
       "\"\xC3\x9F.\"."},
      {"upper E acute", "k", "\xC3\x89t\xC3\xA9.", ""},
      {"digit", "k", "1 thing.", ""},
      {"blank", "k", " x.", ""},
      {"title case dz", "k", "\xC7\x85x.", ""},
      {"feminine ordinal", "k", "\xC2\xAA x.", ""},
      {"invalid first byte passes", "k", "\xFF x.", ""},
      {"dot alone", "k", ".", ""},
      {"exclamation", "k", "Hi!",
       "Cannot register metric \"k\" without dot at the end of description: \"Hi!\"."},
      {"dot and blank", "k", "Hi. ",
       "Cannot register metric \"k\" without dot at the end of description: \"Hi. \"."},
      {"dot and line feed, quoted", "k", "Hi.\n",
       "Cannot register metric \"k\" without dot at the end of description: \"Hi.\\n\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry r;
    ExportPlugin p;
    error::Error err = r.RegisterMetrics(&p, "P", {c.key, c.desc});
    if (c.want.empty()) {
      EXPECT_EQ(err, nullptr) << error::Text(err);
      // An accepted pair is stored under its key exactly once.
      EXPECT_EQ(r.metricsByKey().count(c.key), 1u);
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->Error(), c.want);
      // A refused pair leaves no metric behind.
      EXPECT_TRUE(r.metricsByKey().empty());
    }
  }
}

TEST(Registry, InterfaceChecks) {
  Registry r;
  Impostor imp;
  // Impostor implements Runner, so only the operation check can refuse it, and that check reports
  // the first offending name in sorted order.
  error::Error err = r.RegisterMetrics(&imp, "IMP", {"k", "K."});
  ASSERT_NE(err, nullptr);
  // "Collect" sorts before "Export" and "Watch".
  EXPECT_EQ(err->Error(),
            "The \"IMP\" plugin has Collect method, but does not implement Collector interface.");

  OnlyBase only;
  err = r.RegisterMetrics(&only, "ONLY", {"k", "K."});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "Plugin \"ONLY\" does not implement any plugin interfaces.");
  EXPECT_TRUE(r.metricsByKey().empty());
}

TEST(Registry, NamesKeysAndInit) {
  Registry r;
  ExportPlugin a;
  ExportPlugin b;
  // The first registration runs Init once, which sets the name that Name returns, and Capacity
  // reads 1000 afterwards.
  ASSERT_EQ(r.RegisterMetrics(&a, "A", {"k1", "K."}), nullptr);
  EXPECT_EQ(a.inits, 1);
  EXPECT_EQ(a.Name(), "A");
  EXPECT_EQ(a.Capacity(), 1000);

  // Same object, same name, more keys: no second Init.
  ASSERT_EQ(r.RegisterMetrics(&a, "A", {"k2", "K."}), nullptr);
  EXPECT_EQ(a.inits, 1);

  // A key of another plugin: duplicate, even though the name conflicts too.
  error::Error err = r.RegisterMetrics(&b, "A", {"k1", "K."});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "Cannot register duplicate metric \"k1\".");
  // The refused pair leaves k1 with its first plugin.
  EXPECT_EQ(r.metricsByKey().at("k1").Plugin, &a);

  // With a fresh key the name conflict surfaces, which shows the key check runs first.
  err = r.RegisterMetrics(&b, "A", {"k3", "K."});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "Plugin name \"A\" has been already registered by other plugin.");

  // The same object under a second name: stored under both, Init again.
  ASSERT_EQ(r.RegisterMetrics(&a, "A2", {"k4", "K."}), nullptr);
  EXPECT_EQ(a.inits, 2);
  EXPECT_EQ(r.GetByName("A").plugin, &a);
  EXPECT_EQ(r.GetByName("A2").plugin, &a);

  // An unknown name yields a null plugin together with an error.
  Registry::Lookup missing = r.GetByName("nope");
  EXPECT_EQ(missing.plugin, nullptr);
  ASSERT_NE(missing.err, nullptr);
  EXPECT_EQ(missing.err->Error(), "Unknown plugin \"nope\".");
}

TEST(Registry, FailureKeepsEarlierPairs) {
  Registry r;
  ExportPlugin p;
  // Pairs are taken in order and registration stops at the first bad one. "c c" has a blank, so a
  // and b stay, d and e are never added, and P stays registered under its name.
  error::Error err =
      r.RegisterMetrics(&p, "P", {"a", "A.", "b", "B.", "c c", "C.", "d", "D.", "e", "E."});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(r.metricsByKey().size(), 2u);
  EXPECT_TRUE(r.metricsByKey().contains("a"));
  EXPECT_TRUE(r.metricsByKey().contains("b"));
  EXPECT_EQ(r.GetByName("P").plugin, &p);
}

TEST(Registry, UserParameterFlag) {
  Registry r;
  ExportPlugin a;
  ExportPlugin b;
  // UsrPrm is set for the name "UserParameter" but not for "userparameter", so the name comparison
  // is case-sensitive.
  ASSERT_EQ(r.RegisterMetrics(&a, "UserParameter", {"u", "U."}), nullptr);
  ASSERT_EQ(r.RegisterMetrics(&b, "userparameter", {"v", "V."}), nullptr);
  EXPECT_TRUE(r.metricsByKey().at("u").UsrPrm);
  EXPECT_FALSE(r.metricsByKey().at("v").UsrPrm);
  // The description is stored exactly as given.
  EXPECT_EQ(r.metricsByKey().at("u").Description, "U.");
}

}  // namespace
}  // namespace tarnwick::plugin
