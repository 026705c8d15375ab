// TARNWICK: the plugin object. It answers the item keys "tarnwick.check"
// and "tarnwick.show" with the standard output of one run of the
// connected-machine agent tool ("<Binary> check -j" or "<Binary> show -j",
// optionally through "sudo -n"), under a deadline; failures come back as
// plain error texts.
//
// Thread-safety: Export runs on many threads at once and only reads the
// object. The options and the global timeout form one immutable set that
// SetSettings replaces as a whole, so each export sees one complete set, old
// or new, never a mix. The Base fields (name, logger, flags) are set during
// start-up, before exports run.
#ifndef TARNWICK_TARNWICK_TARNWICK_H_
#define TARNWICK_TARNWICK_TARNWICK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "error/error.h"
#include "plugin/base.h"
#include "plugin/interfaces.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"
#include "tarnwick/options.h"

namespace tarnwick {

class TARNWICK : public plugin::Base, public plugin::Exporter, public plugin::Configurator {
 public:
  // What one export reads: the private options and the agent's global
  // timeout in seconds, as last configured.
  struct Settings {
    Options opts;
    std::int64_t globalTimeout = 0;
  };

  // Starts with every field zero: no Binary, no timeouts, no logger.
  TARNWICK();

  // Runs the tool for "tarnwick.check" or "tarnwick.show" (exact, case
  // sensitive; `params` are ignored) and returns its standard output byte
  // for byte. Any other key: errs::errUnsupportedItemKey, nothing started.
  // At the deadline the tool is killed; through sudo, sudo is first sent
  // SIGTERM, which it passes on to the tool, and a tool that still runs
  // after a second, out of the plugin's reach, is named in a warning.
  // REQUIRES: a Logger is installed (the run logs one debug record).
  plugin::ExportResult Export(const std::string& key, const std::vector<std::string>& params,
                              plugin::ContextProvider& ctx) override;

  // Checks private options forwarded by the agent without applying them:
  // "invalid Plugins.TARNWICK.* options: <why>" when they cannot fill
  // Options (a missing, malformed or unknown option); none when there are
  // no private options at all.
  error::Error Validate(const types::JsonValue& privateOptions) override;

  // Applies the global timeout (0 without global options) and the private
  // options as far as they fill Options, whatever fails; the fields from the
  // first failing one on stay zero. Replaces the whole earlier set.
  void Configure(const plugin::GlobalOptions* global,
                 const types::JsonValue& privateOptions) override;

  // Replaces the options and the global timeout together; exports already
  // running keep the set they started with.
  void SetSettings(Options opts, std::int64_t globalTimeout);

  // The set exports start with now.
  std::shared_ptr<const Settings> CurrentSettings() const;

 private:
  struct runOutput {
    std::string out;
    error::Error err;
  };

  // Chooses the deadline from `timeout` (the request's, seconds) and `s`,
  // runs the tool once with `args` and returns its standard output.
  runOutput runTARNWICK(const Settings& s, std::int64_t timeout,
                        const std::vector<std::string>& args);

  mutable sync::Mutex mu_;
  std::shared_ptr<const Settings> settings_ GUARDED_BY(mu_);  // never null
};

}  // namespace tarnwick

#endif  // TARNWICK_TARNWICK_TARNWICK_H_
