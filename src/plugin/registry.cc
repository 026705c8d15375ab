/*
 * Checks item keys and their descriptions for a plugin and records them in two tables: keys to
 * Metric, and plugin names to the plugin object. RegisterMetrics splits its parameters into key
 * and description pairs and passes each pair to registerMetric. registerMetric checks the key
 * format, the description, key uniqueness, each offered operation against its interface, that at
 * least one interface is implemented, and the name's owner, in that order. Only after all checks
 * pass does it write to either table. GetByName later reads the name table.
 */
#include "plugin/registry.h"

#include <unicode/uchar.h>

#include "errs/errors.h"
#include "types/utf8.h"

namespace tarnwick::plugin {

Registry& Registry::Default() {
  static Registry* registry = new Registry();  // lives until the process ends
  return *registry;
}

bool ValidMetricKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    // Only ASCII passes: every byte of a multi-byte UTF-8 character falls outside these ranges.
    // For example, "system.cpu.load" is valid and "cpu load" is not.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {

bool StartsWithLowerCaseLetter(std::string_view s) {
  const types::DecodedRune d = types::DecodeRune(s, 0);  // invalid -> U+FFFD, which passes
  // Only a lowercase first letter is rejected. "Load average." and "1 minute load." pass, and
  // "load average." fails.
  return u_charType(static_cast<UChar32>(d.rune)) == U_LOWERCASE_LETTER;
}

// The interface an operation name needs, or nullptr for names not checked.
struct OperationRule {
  std::string_view operation;
  const char* interface_name;
  bool (*implements)(Accessor*);
};

template <class I>
bool Has(Accessor* a) {
  return Implements<I>(a) != nullptr;
}

// Several names can map to one interface. A name missing from this table is never checked.
constexpr OperationRule kRules[] = {
    {"Collect", "Collector", Has<Collector>},
    {"Period", "Collector", Has<Collector>},
    {"Configure", "Configurator", Has<Configurator>},
    {"Validate", "Configurator", Has<Configurator>},
    {"Export", "Exporter", Has<Exporter>},
    {"Start", "Runner", Has<Runner>},
    {"Stop", "Runner", Has<Runner>},
    {"Watch", "Watcher", Has<Watcher>},
};

}  // namespace

error::Error Registry::RegisterMetrics(Accessor* impl, const std::string& name,
                                       const std::vector<std::string>& params,
                                       std::span<const std::string_view> operations) {
  // Three parameters pass this check and fail the next one; zero or one parameters fail here.
  if (params.size() < 2) return errs::New("expected at least one metric and its description");
  if (params.size() % 2 != 0) {
    return errs::New("expected even number of metric and description parameters");
  }
  for (std::size_t i = 0; i < params.size(); i += 2) {
    // Pairs before the failing one are already in the tables and stay there.
    if (error::Error err = registerMetric(impl, name, params[i], params[i + 1], operations)) {
      return err;
    }
  }
  return nullptr;
}

error::Error Registry::registerMetric(Accessor* impl, const std::string& name,
                                      const std::string& key, const std::string& description,
                                      std::span<const std::string_view> operations) {
  if (!ValidMetricKey(key)) {
    return errs::Errorf("cannot register metric \"%s\" having invalid format", key);
  }
  if (description.empty()) {
    return errs::Errorf("cannot register metric \"%s\" with empty description", key);
  }
  if (StartsWithLowerCaseLetter(description)) {
    return errs::Errorf(
        "cannot register metric \"%s\" with description without capital first letter: \"%s\"", key,
        description);
  }
  // The description is not empty here, so back() reads its last character.
  if (description.back() != '.') {
    return errs::Errorf("cannot register metric %q without dot at the end of description: %q", key,
                        description);
  }
  // The check covers keys from every plugin, not only from this name.
  if (metricsByKey_.contains(key)) return errs::Errorf("cannot register duplicate metric %q", key);

  // The first operation in this order whose interface is missing is the one reported.
  for (std::string_view op : operations) {  // ascending byte order
    for (const OperationRule& rule : kRules) {
      if (rule.operation == op && !rule.implements(impl)) {
        return errs::Errorf("the %q plugin has %s method, but does not implement %s interface",
                            name, op, rule.interface_name);
      }
    }
  }

  // This holds even when `operations` is empty.
  const bool any = Has<Exporter>(impl) || Has<Collector>(impl) || Has<Runner>(impl) ||
                   Has<Watcher>(impl) || Has<Configurator>(impl);
  if (!any) return errs::Errorf("plugin %q does not implement any plugin interfaces", name);

  auto it = pluginsByName_.find(name);
  // The same object may register more keys under its name; Init runs only at the first
  // registration.
  if (it != pluginsByName_.end() && it->second != impl) {
    return errs::Errorf("plugin name %q has been already registered by other plugin", name);
  }
  if (it == pluginsByName_.end()) {
    pluginsByName_.emplace(name, impl);
    impl->Init(name);
  }
  // UsrPrm is true only for the name "UserParameter". The key is known to be new, so emplace adds
  // an entry.
  metricsByKey_.emplace(key, Metric{impl, key, description, name == "UserParameter"});
  return nullptr;
}

Registry::Lookup Registry::GetByName(const std::string& name) const {
  auto it = pluginsByName_.find(name);
  if (it == pluginsByName_.end()) return {nullptr, errs::Errorf("unknown plugin %q", name)};
  return {it->second, nullptr};
}

}  // namespace tarnwick::plugin
