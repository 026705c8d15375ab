/*
 * Checks FormatRFC3339Nano against the lines of a vectors file and against a few instants picked
 * by hand.
 */
#include "types/rfc3339.h"

#include <gtest/gtest.h>

#include "support/vectors.h"

namespace tarnwick::types {
namespace {

TEST(RFC3339Nano, MatchesVectors) {
  for (const auto& v : testing::LoadVectors("rfc3339nano.jsonl")) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(FormatRFC3339Nano(v["unix_sec"].get<std::int64_t>(), v["nsec"].get<std::int32_t>(),
                                v["utc_offset_sec"].get<std::int32_t>()),
              v["out"].get<std::string>());
  }
}

TEST(RFC3339Nano, DatesBeforeTheEpochAndLeapDays) {
  EXPECT_EQ(FormatRFC3339Nano(-1, 0, 0), "1969-12-31T23:59:59Z");
  EXPECT_EQ(FormatRFC3339Nano(951782400, 0, 0), "2000-02-29T00:00:00Z");
  // An offset of -1800 s moves the epoch back half an hour, to 23:30 of the day before, printed as
  // -00:30.
  EXPECT_EQ(FormatRFC3339Nano(0, 0, -1800), "1969-12-31T23:30:00-00:30");
}

}  // namespace
}  // namespace tarnwick::types
