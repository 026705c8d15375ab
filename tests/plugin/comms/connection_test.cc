#include "plugin/comms/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "plugin/comms/frame.h"
#include "plugin/comms/memory_connection.h"
#include "plugin/comms/writers_frames.h"

namespace tarnwick::comms {
namespace {

TEST(ConnectionTest, WriteToClosedPeerIsAnError) {
  SocketPair pair = NewSocketPair();
  ASSERT_EQ(pair.err, nullptr);
  pair.b.reset();
  // Without MSG_NOSIGNAL this would end the test program with SIGPIPE.
  EXPECT_EQ(error::Text(pair.a->Write("x")), "write: broken pipe");
  EXPECT_EQ(errs::RawText(Write(*pair.a, Common{1, StartRequestType})),
            "failed to write data body: write: broken pipe");
}

TEST(ConnectionTest, ReadAfterPeerClosedIsEOF) {
  SocketPair pair = NewSocketPair();
  ASSERT_EQ(pair.err, nullptr);
  ASSERT_EQ(pair.b->Write("ab"), nullptr);
  pair.b.reset();
  char buf[8];
  IOResult r = pair.a->Read(buf);
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(r.err, nullptr);
  r = pair.a->Read(buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.err, error::ErrEOF());
}

// A descriptor left non-blocking by whoever connected it still carries
// whole frames both ways.
TEST(ConnectionTest, NonBlockingSocketsCarryWholeFrames) {
  SocketPair pair = NewSocketPair();
  ASSERT_EQ(pair.err, nullptr);
  for (int fd : {pair.a->fd(), pair.b->fd()}) {
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  }
  error::Error writeErr;
  std::jthread writer([&] {
    writeErr = Write(*pair.a, Big(0, 1));
    if (writeErr) ::shutdown(pair.a->fd(), SHUT_RDWR);
  });
  ExpectWholeFrames(*pair.b, 1, 1);
  pair.b.reset();
  writer.join();
  EXPECT_EQ(writeErr, nullptr) << error::Text(writeErr);
}

// The read buffer hands out every byte once and in order, however the
// sender cuts the stream: frames split inside a header, many frames in one
// send, bodies larger than the buffer behind buffered bytes.
TEST(ConnectionTest, BufferedReadsDeliverFramesHoweverTheStreamIsCut) {
  std::vector<ExportResponse> frames;
  MemoryConnection encoder;
  for (std::uint32_t id = 1; id <= 6; ++id) {
    const std::size_t size = id % 2 == 0 ? SocketConnection::kReadBufferSize + id : id;
    frames.push_back(ExportResponse{{id, ExportResponseType}, std::string(size, 'x'), ""});
    ASSERT_EQ(Write(encoder, frames.back()), nullptr);
  }
  const std::string stream = encoder.Written();
  const std::size_t cuts[] = {5, 4096, SocketConnection::kReadBufferSize + 1, stream.size()};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("sent in pieces of " + std::to_string(cut));
    SocketPair pair = NewSocketPair();
    ASSERT_EQ(pair.err, nullptr);
    std::jthread writer([&] {
      for (std::size_t at = 0; at < stream.size(); at += cut) {
        if (pair.a->Write(std::string_view(stream).substr(at, cut)) != nullptr) break;
      }
      pair.a.reset();  // end of stream
    });
    for (const ExportResponse& want : frames) {
      ReadResult r = Read(*pair.b);
      ASSERT_EQ(r.err, nullptr) << error::Text(r.err);
      ExportResponse got;
      ASSERT_EQ(Unmarshal(r.body, got), nullptr);
      EXPECT_EQ(got, want);
    }
    char byte;
    EXPECT_EQ(pair.b->Read(std::span<char>(&byte, 1)).err, error::ErrEOF());
  }
}

TEST(ConnectionTest, OwnsItsDescriptorCloseOnExec) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);  // deliberately without CLOEXEC
  ::close(fds[1]);
  {
    SocketConnection conn(fds[0]);
    EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
  }
  errno = 0;
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace tarnwick::comms
