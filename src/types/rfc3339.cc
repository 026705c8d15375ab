/*
 * Formats a Unix time as an RFC 3339 stamp. It adds the UTC offset, splits the result into whole
 * days and seconds of the day, turns the days into a civil date with CivilFromDays, then appends
 * the fraction and the zone. LocalNowRFC3339Nano supplies the realtime clock and the offset that
 * localtime_r reports in tm_gmtoff.
 */
#include "types/rfc3339.h"

#include <time.h>

#include <cstdio>

namespace tarnwick::types {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  // Shifts the day count so that years start in March, which leaves February and any leap day at
  // the end of the year; the month is mapped back below, and January and February count toward the
  // next civil year.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

}  // namespace

std::string FormatRFC3339Nano(std::int64_t unix_sec, std::int32_t nsec,
                              std::int32_t utc_offset_sec) {
  const std::int64_t local = unix_sec + utc_offset_sec;
  std::int64_t days = local / 86400;
  std::int64_t secs = local % 86400;
  // Division truncates toward zero, so a negative remainder is moved into the previous day: local
  // -1 gives days -1 and secs 86399, which prints 1969-12-31T23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d",
                        static_cast<long long>(year), month, day, static_cast<int>(secs / 3600),
                        static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  std::string out(buf, static_cast<std::size_t>(n));
  if (nsec != 0) {
    char frac[16];
    // Nine-digit zero padding keeps the place values before the trailing zeros go: 500000000
    // prints ".5" and 5000 prints ".000005".
    std::snprintf(frac, sizeof frac, "%09d", nsec);
    std::string f(frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  if (utc_offset_sec == 0) {
    out += 'Z';
  } else {
    const char sign = utc_offset_sec < 0 ? '-' : '+';
    // An offset of -5400 prints "-01:30"; any leftover seconds of the offset are not printed.
    const int off = utc_offset_sec < 0 ? -utc_offset_sec : utc_offset_sec;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off / 60 % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string LocalNowRFC3339Nano() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return FormatRFC3339Nano(ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec),
                           static_cast<std::int32_t>(local.tm_gmtoff));
}

}  // namespace tarnwick::types
