// exportCtx: the ContextProvider handed to a plugin's Export. Only Timeout
// carries information (the Export Request's timeout in seconds); the other
// operations give zero, empty or absent values, a matcher that never
// matches and a result writer that discards what it is given.
//
// Thread-safe: no mutable state.
#ifndef TARNWICK_PLUGIN_CONTAINER_EXPORT_CTX_H_
#define TARNWICK_PLUGIN_CONTAINER_EXPORT_CTX_H_

#include <cstdint>

#include "plugin/interfaces.h"

namespace tarnwick::container {

class emptyMatcher final : public plugin::RegexpMatcher {  // NOLINT
 public:
  MatchResult Match(const std::string&, const std::string&, int64_t, const std::string*) override {
    return {};
  }
};

class emptyResultWriter final : public plugin::ResultWriter {  // NOLINT
 public:
  void Flush() override {}
  std::int64_t PersistSlotsAvailable() override { return 0; }
  std::int64_t SlotsAvailable() override { return 0; }
  void Write(const plugin::Result&) override {}
};

class exportCtx final : public plugin::ContextProvider {  // NOLINT
 public:
  explicit exportCtx(std::int64_t timeout) : timeout_(timeout) {}

  std::uint64_t ClientID() const override { return 0; }
  std::string Delay() const override { return {}; }
  plugin::RegexpMatcher& GlobalRegexp() override { return matcher_; }
  std::uint64_t ItemID() const override { return 0; }
  plugin::Meta* Meta() override { return nullptr; }
  plugin::ResultWriter& Output() override { return writer_; }
  std::int64_t Timeout() const override { return timeout_; }

 private:
  std::int64_t timeout_;
  emptyMatcher matcher_;
  emptyResultWriter writer_;
};

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_EXPORT_CTX_H_
