// The contract between the framework and a plugin object.
//
// Every plugin is an Accessor (through Base) and implements some of the five
// plugin interfaces Exporter, Configurator, Runner, Collector and Watcher.
// Each is an abstract class of its own; whether an object implements one is
// decided by its class alone and asked with Implements<I>() (a dynamic_cast).
//
// The framework hands a plugin a ContextProvider per export, with a
// ResultWriter and a RegexpMatcher behind it.
#ifndef TARNWICK_PLUGIN_INTERFACES_H_
#define TARNWICK_PLUGIN_INTERFACES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "plugin/records.h"
#include "types/json_value.h"

namespace tarnwick::plugin {

class Accessor {
 public:
  virtual ~Accessor() = default;
  virtual std::int64_t Capacity() const = 0;
  virtual bool HandleTimeout() const = 0;
  virtual void Init(const std::string& name) = 0;
  virtual bool IsExternal() const = 0;
  virtual std::string Name() const = 0;
  virtual void SetCapacity(std::int64_t value) = 0;
  virtual void SetHandleTimeout(bool value) = 0;
};

class RegexpMatcher {
 public:
  virtual ~RegexpMatcher() = default;
  // Returns whether `value` matches `pattern`, and the text built from
  // `output` when given.
  struct MatchResult {
    bool matched = false;
    std::string text;
  };
  virtual MatchResult Match(const std::string& value, const std::string& pattern, int64_t mode,
                            const std::string* output) = 0;
};

class ResultWriter {
 public:
  virtual ~ResultWriter() = default;
  virtual void Flush() = 0;
  virtual std::int64_t PersistSlotsAvailable() = 0;
  virtual std::int64_t SlotsAvailable() = 0;
  virtual void Write(const Result& result) = 0;
};

class ContextProvider {
 public:
  virtual ~ContextProvider() = default;
  virtual std::uint64_t ClientID() const = 0;
  virtual std::string Delay() const = 0;
  virtual RegexpMatcher& GlobalRegexp() = 0;
  virtual std::uint64_t ItemID() const = 0;
  virtual plugin::Meta* Meta() = 0;  // may be null
  virtual ResultWriter& Output() = 0;
  // The item's timeout in seconds.
  virtual std::int64_t Timeout() const = 0;
};

// What Export gives back: a value, an error, both or neither.
struct ExportResult {
  std::optional<std::string> value;
  error::Error err;
};

class Exporter {
 public:
  virtual ~Exporter() = default;
  // `key` is the item key without parameters; `params` its parameters.
  virtual ExportResult Export(const std::string& key, const std::vector<std::string>& params,
                              ContextProvider& ctx) = 0;
};

class Configurator {
 public:
  virtual ~Configurator() = default;
  // `global` may be null; `privateOptions` is the null JSON value when the
  // request carried none.
  virtual void Configure(const GlobalOptions* global, const types::JsonValue& privateOptions) = 0;
  virtual error::Error Validate(const types::JsonValue& privateOptions) = 0;
};

class Runner {
 public:
  virtual ~Runner() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

class Collector {
 public:
  virtual ~Collector() = default;
  virtual error::Error Collect() = 0;
  virtual std::int64_t Period() = 0;
};

class Watcher {
 public:
  virtual ~Watcher() = default;
  virtual void Watch(const std::vector<Item*>& items, ContextProvider& ctx) = 0;
};

// The interface I of `p`, or nullptr when its class does not implement it.
template <class I, class P>
I* Implements(P* p) {
  return dynamic_cast<I*>(p);
}

}  // namespace tarnwick::plugin

#endif  // TARNWICK_PLUGIN_INTERFACES_H_
