// Writers on several threads share one connection.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

#include "plugin/comms/connection.h"
#include "plugin/comms/frame.h"
#include "plugin/comms/writers_frames.h"

namespace tarnwick::comms {
namespace {

TEST(ConnectionTest, ConcurrentWritersKeepFramesWhole) {
  SocketPair pair = NewSocketPair();
  ASSERT_EQ(pair.err, nullptr) << error::Text(pair.err);
  constexpr int kWriters = 2;
  constexpr int kFrames = 4;
  std::vector<error::Error> writeErrs(kWriters);
  std::vector<std::jthread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; n < kFrames && !writeErrs[w]; ++n) writeErrs[w] = Write(*pair.a, Big(w, n));
      // A failed writer ends the stream, so that the reader fails rather than waits.
      if (writeErrs[w]) ::shutdown(pair.a->fd(), SHUT_RDWR);
    });
  }
  ExpectWholeFrames(*pair.b, kWriters, kWriters * kFrames);
  pair.b.reset();   // writers still blocked after a failure now fail too
  writers.clear();  // joins
  for (const error::Error& err : writeErrs) EXPECT_EQ(err, nullptr) << error::Text(err);
}

}  // namespace
}  // namespace tarnwick::comms
