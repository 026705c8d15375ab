// MemoryConnection: a Connection over bytes in memory, for tests and
// fuzzers. Reads take their bytes from a fixed input, at most `maxRead` at a
// time, and report `endError` (EOF by default) once it is used up; with
// `errorWithLastBytes` the read that delivers the last bytes reports it
// already. Writes append to an output that Written() returns, or fail with
// `writeError` when one is set.
//
// Thread-safe: all operations lock the object.
#ifndef TARNWICK_PLUGIN_COMMS_MEMORY_CONNECTION_H_
#define TARNWICK_PLUGIN_COMMS_MEMORY_CONNECTION_H_

#include <cstddef>
#include <limits>
#include <string>

#include "plugin/comms/connection.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"

namespace tarnwick::comms {

struct MemoryOptions {
  std::size_t maxRead = std::numeric_limits<std::size_t>::max();  // REQUIRES: > 0
  error::Error endError = error::ErrEOF();
  bool errorWithLastBytes = false;
  error::Error writeError = nullptr;
};

class MemoryConnection final : public Connection {
 public:
  explicit MemoryConnection(std::string input = {}, MemoryOptions options = {});

  [[nodiscard]] IOResult Read(std::span<char> buf) override;
  [[nodiscard]] error::Error Write(std::string_view data) override;

  // Everything written so far.
  std::string Written() const;
  // Input bytes not read yet.
  std::size_t Remaining() const;

 private:
  mutable sync::Mutex mu_;
  const std::string input_;
  const MemoryOptions options_;
  std::size_t readPos_ GUARDED_BY(mu_) = 0;
  std::string output_ GUARDED_BY(mu_);
};

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_MEMORY_CONNECTION_H_
