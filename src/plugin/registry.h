// The registry of plugins and item keys.
//
// A plugin registers under its name with its item keys and their
// descriptions; the registry checks the key format, the description style,
// uniqueness of keys and names, and that every operation the plugin offers
// is backed by its interface, and initialises the plugin at the first
// registration of its name. The request handler then looks the plugin up by
// name and lists every key.
//
// Registry::Default() is the process-wide registry that start-up and the
// handler use; tests make registries of their own.
//
// Thread-safety: none. All registration happens on one thread before any
// other thread reads the tables; afterwards they are only read.
#ifndef TARNWICK_PLUGIN_REGISTRY_H_
#define TARNWICK_PLUGIN_REGISTRY_H_

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/error.h"
#include "plugin/interfaces.h"
#include "plugin/operation_names.h"
#include "plugin/records.h"

namespace tarnwick::plugin {

class Registry {
 public:
  static Registry& Default();

  // Registers `params` (key, description, key, description, ...) for the
  // plugin `impl` under `name`. `operations` are the names of the plugin's
  // public operations (see OperationNames). The first failing pair ends the
  // call; pairs registered before it stay.
  // REQUIRES: impl != nullptr.
  [[nodiscard]] error::Error RegisterMetrics(Accessor* impl, const std::string& name,
                                             const std::vector<std::string>& params,
                                             std::span<const std::string_view> operations);

  template <class P>
  [[nodiscard]] error::Error RegisterMetrics(P* impl, const std::string& name,
                                             const std::vector<std::string>& params) {
    const std::vector<std::string_view> ops = OperationNames<P>();
    return RegisterMetrics(static_cast<Accessor*>(impl), name, params, ops);
  }

  struct Lookup {
    Accessor* plugin = nullptr;
    error::Error err;
  };
  Lookup GetByName(const std::string& name) const;

  // Every registered key with its Metric, in no particular order.
  const std::unordered_map<std::string, Metric>& metricsByKey() const { return metricsByKey_; }

 private:
  [[nodiscard]] error::Error registerMetric(Accessor* impl, const std::string& name,
                                            const std::string& key, const std::string& description,
                                            std::span<const std::string_view> operations);

  std::unordered_map<std::string, Metric> metricsByKey_;
  std::unordered_map<std::string, Accessor*> pluginsByName_;  // not owned
};

// The process-wide registry's operations.
template <class P>
[[nodiscard]] error::Error RegisterMetrics(P* impl, const std::string& name,
                                           const std::vector<std::string>& params) {
  return Registry::Default().RegisterMetrics(impl, name, params);
}
inline Registry::Lookup GetByName(const std::string& name) {
  return Registry::Default().GetByName(name);
}

// True when `key` is one or more ASCII letters, digits, '.', '_' or '-'.
bool ValidMetricKey(std::string_view key);

}  // namespace tarnwick::plugin

#endif  // TARNWICK_PLUGIN_REGISTRY_H_
