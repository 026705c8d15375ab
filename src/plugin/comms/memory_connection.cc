/*
 * Hands out the fixed input through Read in pieces no larger than the caller's buffer or maxRead,
 * and gathers every Write into output_. Each method holds mu_, so readPos_ and output_ change
 * together under concurrent callers.
 */
#include "plugin/comms/memory_connection.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarnwick::comms {

MemoryConnection::MemoryConnection(std::string input, MemoryOptions options)
    : input_(std::move(input)), options_(std::move(options)) {}

IOResult MemoryConnection::Read(std::span<char> buf) {
  sync::MutexLock lock(&mu_);
  const std::size_t left = input_.size() - readPos_;
  if (left == 0) return {0, options_.endError};
  // Example: 10 bytes left, a 64-byte buffer and maxRead 4 give 4 bytes, then 4, then 2.
  const std::size_t n = std::min({buf.size(), left, options_.maxRead});
  std::memcpy(buf.data(), input_.data() + readPos_, n);
  readPos_ += n;
  if (readPos_ == input_.size() && options_.errorWithLastBytes) return {n, options_.endError};
  return {n, nullptr};
}

error::Error MemoryConnection::Write(std::string_view data) {
  sync::MutexLock lock(&mu_);
  if (options_.writeError) return options_.writeError;
  output_.append(data);
  return nullptr;
}

std::string MemoryConnection::Written() const {
  sync::MutexLock lock(&mu_);
  return output_;
}

std::size_t MemoryConnection::Remaining() const {
  sync::MutexLock lock(&mu_);
  return input_.size() - readPos_;
}

}  // namespace tarnwick::comms
