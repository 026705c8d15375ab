// Base: the bookkeeping part of every plugin. A plugin class derives from
// Base (which makes it an Accessor and a Logger) and from the plugin
// interfaces it implements.
//
// Logging through a Base forwards to its Logger. REQUIRES: a logger is
// installed (by Init, or by start-up) before anything logs through it.
//
// Thread-safety: fields are written during start-up, before the request loop
// starts, and only read afterwards. The installed logger must accept
// concurrent calls.
#ifndef TARNWICK_PLUGIN_BASE_H_
#define TARNWICK_PLUGIN_BASE_H_

#include <memory>
#include <string>

#include "log/logger.h"
#include "plugin/interfaces.h"

namespace tarnwick::plugin {

class Base : public Accessor, public log::Logger {
 public:
  // Installs a new local logger with the prefix "[name] " (empty for an
  // empty name), takes the name and sets capacity to 1000. The external and
  // handle-timeout flags keep their values.
  void Init(const std::string& name) override;

  std::int64_t Capacity() const override { return capacity_; }
  bool HandleTimeout() const override { return handleTimeout_; }
  bool IsExternal() const override { return external_; }
  std::string Name() const override { return name_; }
  void SetCapacity(std::int64_t value) override { capacity_ = value; }
  void SetExternal(bool value) { external_ = value; }
  void SetHandleTimeout(bool value) override { handleTimeout_ = value; }

  // Forwards the record to Logger.
  void Logf(log::Level level, std::string_view format, std::span<const fmt::Arg> args) override;

  // Where the plugin's records go. Shared, so that a logger made by Init
  // belongs to the Base and one installed from outside stays with its owner.
  std::shared_ptr<log::Logger> Logger;

 private:
  std::string name_;
  std::int64_t capacity_ = 0;
  bool external_ = false;
  bool handleTimeout_ = false;
};

}  // namespace tarnwick::plugin

#endif  // TARNWICK_PLUGIN_BASE_H_
