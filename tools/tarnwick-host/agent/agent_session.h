// AgentSession: the agent's end of the connection to the plugin. It sends
// request records as frames and reads the plugin's frames, handing every
// Log Request to a LogSink as it passes, so that callers only see replies.
// Every wait has a deadline, for the first byte of a frame and for each
// byte after it: a plugin that stops answering, or stops in the middle of a
// frame, cannot hold the host up for ever.
//
// Thread-safety: one thread reads; Send may be called from any thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_AGENT_SESSION_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_AGENT_SESSION_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/log_sink.h"
#include "error/error.h"
#include "plugin/comms/connection.h"
#include "plugin/comms/frame.h"
#include "types/unique_fd.h"

namespace tarnwick::host {

using Clock = std::chrono::steady_clock;

class AgentSession {
 public:
  // Takes the connected socket.
  AgentSession(types::UniqueFd fd, LogSink& logs);

  AgentSession(const AgentSession&) = delete;
  AgentSession& operator=(const AgentSession&) = delete;

  // Request ids, from 1 up.
  std::uint32_t NextId() { return ++lastId_; }

  template <comms::Message R>
  [[nodiscard]] error::Error Send(const R& record) {
    return comms::Write(conn_, record);
  }

  struct Reply {
    comms::ReadResult frame;  // frame.err set when there is none
    bool timedOut = false;    // ... because the deadline passed
    bool midFrame = false;    // ... in the middle of a frame

    // For messages after "did not answer within Ns": names a stall in the
    // middle of a frame, else empty.
    std::string_view StallNote() const {
      return midFrame ? " (it stopped in the middle of a frame)" : "";
    }
  };
  // The next frame that is not a Log Request.
  Reply NextReply(Clock::time_point deadline);

  // Reads until the plugin closes the connection or `deadline` passes,
  // showing its log records; any other frame is dropped.
  void Drain(Clock::time_point deadline);

 private:
  comms::SocketConnection conn_;
  LogSink& logs_;
  std::uint32_t lastId_ = 0;
};

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_AGENT_SESSION_H_
