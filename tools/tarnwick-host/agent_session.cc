/*
 * Wraps the given descriptor in a connection and reads the plugin's frames. Log records go to the
 * log sink, and any other frame, or a read error, goes back to the caller. NextReply polls in
 * slices of at most one second until a byte is buffered or the deadline passes. Drain reads and
 * discards replies until one fails.
 */
#include "agent_session.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "errs/errors.h"
#include "plugin/comms/messages.h"

namespace tarnwick::host {

AgentSession::AgentSession(types::UniqueFd fd, LogSink& logs) : conn_(fd.release()), logs_(logs) {}

AgentSession::Reply AgentSession::NextReply(Clock::time_point deadline) {
  for (;;) {
    // Wait for the first byte of a frame; the rest follows at once.
    while (conn_.Buffered() == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        Reply r;
        r.frame.err = errs::New("no answer from the plugin in time");
        r.timedOut = true;
        return r;
      }
      pollfd p{conn_.fd(), POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (n > 0) break;
      if (n < 0 && errno != EINTR) break;  // let the read report it
    }
    Reply r;
    r.frame = comms::Read(conn_);
    if (r.frame.err || r.frame.type != comms::LogRequestType) return r;
    comms::LogRequest log;
    // An undecodable log record is reported on standard error and skipped, and the wait starts
    // again with the same deadline.
    if (error::Error err = comms::Unmarshal(r.frame.body, log)) {
      std::fprintf(stderr, "tarnwick-host: undecodable log record from the plugin: %s\n",
                   err->Error().c_str());
      continue;
    }
    logs_.Print(log.Severity, log.Message);
  }
}

void AgentSession::Drain(Clock::time_point deadline) {
  for (;;) {
    Reply r = NextReply(deadline);
    if (r.frame.err) return;
  }
}

}  // namespace tarnwick::host
