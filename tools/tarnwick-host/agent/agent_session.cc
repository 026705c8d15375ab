#include "agent/agent_session.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>

#include "errs/errors.h"
#include "plugin/comms/messages.h"

namespace tarnwick::host {
namespace {

// The session's connection for the reading of one frame, with every wait
// for bytes bounded by one deadline. The socket stays blocking: a read is
// made only once poll has seen bytes (or the end) there.
class DeadlineReader final : public comms::Connection {
 public:
  DeadlineReader(comms::SocketConnection& conn, Clock::time_point deadline)
      : conn_(conn), deadline_(deadline) {}

  comms::IOResult Read(std::span<char> buf) override {
    if (conn_.Buffered() == 0 && !readable()) {
      timedOut_ = true;
      return {0, errs::New("no answer from the plugin in time")};
    }
    comms::IOResult r = conn_.Read(buf);
    got_ += r.n;
    return r;
  }
  error::Error Write(std::string_view data) override { return conn_.Write(data); }

  bool timedOut() const { return timedOut_; }
  // Bytes of the frame read so far.
  std::size_t got() const { return got_; }

 private:
  // Waits for bytes until the deadline; false when it passed first.
  bool readable() const {
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{conn_.fd(), POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return true;  // let the read report it
    }
  }

  comms::SocketConnection& conn_;
  const Clock::time_point deadline_;
  bool timedOut_ = false;
  std::size_t got_ = 0;
};

}  // namespace

AgentSession::AgentSession(types::UniqueFd fd, LogSink& logs) : conn_(fd.release()), logs_(logs) {}

AgentSession::Reply AgentSession::NextReply(Clock::time_point deadline) {
  for (;;) {
    DeadlineReader reader(conn_, deadline);
    Reply r;
    r.frame = comms::Read(reader);
    if (r.frame.err && reader.timedOut()) {
      r.timedOut = true;
      r.midFrame = reader.got() > 0;
      r.frame.err = r.midFrame ? errs::New("the plugin stopped in the middle of a frame")
                               : errs::New("no answer from the plugin in time");
      return r;
    }
    if (r.frame.err || r.frame.type != comms::LogRequestType) return r;
    comms::LogRequest log;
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
