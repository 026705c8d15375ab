// Frames: how message records travel on a connection. A frame is the data
// type (always JSONDataType) as 4 little-endian bytes, the body length as 4
// little-endian bytes, then the body, one JSON object. Frames follow one
// another with nothing in between.
//
// Errors are chains: each step that fails wraps its cause in a message
// naming the step ("failed to read type header: EOF"), except the data-type
// check, whose error is a plain message.
//
// Thread-safety: Write may be called from several threads at once on one
// connection (the connection keeps frames whole); Read and readData by one
// thread at a time. No state is kept between calls.
#ifndef TARNWICK_PLUGIN_COMMS_FRAME_H_
#define TARNWICK_PLUGIN_COMMS_FRAME_H_

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "error/error.h"
#include "errs/errors.h"
#include "plugin/comms/connection.h"
#include "plugin/comms/messages.h"

namespace tarnwick::comms {

// The only data type: the body is JSON.
inline constexpr std::uint32_t JSONDataType = 1;

// Bytes before the body: data type and body length.
inline constexpr std::size_t kFrameHeaderSize = 8;

// A message record that Marshal can encode.
template <class R>
concept Message = requires(const R& r, std::string& out) {
  { Marshal(r, out) } -> std::same_as<error::Error>;
};

// Sends `frame` on `conn` in one Write after filling in its header.
// REQUIRES: `frame` holds kFrameHeaderSize bytes of room, then the body.
[[nodiscard]] error::Error writeFrame(Connection& conn, std::string& frame);

// Encodes `record` and sends it as one frame, built whole in one buffer and
// written with one Write. Errors: "failed to marshal request" around an
// encoding error, "failed to write data body" around the connection's error.
template <Message R>
[[nodiscard]] error::Error Write(Connection& conn, const R& record) {
  std::string frame(kFrameHeaderSize, '\0');
  if (error::Error err = Marshal(record, frame)) {
    return errs::Wrap(std::move(err), "failed to marshal request");
  }
  return writeFrame(conn, frame);
}

// One frame as Read returns it: the id and type of its body and the whole
// body, or the error that stopped it.
struct ReadResult {
  std::uint32_t id = 0;
  std::uint32_t type = 0;
  std::string body;
  error::Error err;
};

// Reads exactly one frame, nothing beyond it, and decodes the Common part
// of its body. Errors, by step: "failed to read type header", the plain
// "only json data type (1) is supported" (length and body then stay unread),
// "failed to read data header", "failed to read data body" (also for a
// length with the top bit set, which is not allocated), "failed to
// unmarshal data body". After an error the stream position is unspecified.
[[nodiscard]] ReadResult Read(Connection& conn);

// Fills `buf` from `conn`. The first read that reports an error ends it with
// that error, even when the same read delivered bytes.
[[nodiscard]] error::Error readData(Connection& conn, std::span<char> buf);

}  // namespace tarnwick::comms

#endif  // TARNWICK_PLUGIN_COMMS_FRAME_H_
