#include "plugin/comms/writers_frames.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "plugin/comms/frame.h"

namespace tarnwick::comms {

// Export Responses large enough that the socket takes each in many partial
// writes; writer `w` sends values made of its own letter.
ExportResponse Big(int writer, int n) {
  std::string value(1 << 20, static_cast<char>('a' + writer));
  value += "\"\n" + std::to_string(n);
  return ExportResponse{{static_cast<std::uint32_t>(n), ExportResponseType}, value, ""};
}

// Reads `count` frames from `conn` and checks that each is one of the
// frames Big() makes, whole, and that none comes twice.
void ExpectWholeFrames(Connection& conn, int writers, int count) {
  std::map<std::pair<int, std::uint32_t>, int> seen;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ReadResult r = Read(conn);
    ASSERT_EQ(r.err, nullptr) << error::Text(r.err);
    ExportResponse got;
    ASSERT_EQ(Unmarshal(r.body, got), nullptr);
    ASSERT_TRUE(got.Value.has_value());
    const int writer = got.Value->front() - 'a';
    ASSERT_TRUE(writer >= 0 && writer < writers);
    EXPECT_EQ(got, Big(writer, static_cast<int>(got.Id)));
    const int times = ++seen[{writer, got.Id}];
    EXPECT_EQ(times, 1);
  }
}

}  // namespace tarnwick::comms
