/*
 * Turns nanosecond system-clock readings into text stamps. Each formatter first calls split, which
 * breaks the time into whole seconds as calendar fields, in UTC or local time, plus the leftover
 * nanoseconds. It then prints those fields with snprintf in its own layout.
 */
#include "platform/clock.hpp"

#include <cstdio>
#include <ctime>

namespace tavrel {

SystemTime now_utc() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

namespace {

struct Split {
  std::tm tm{};
  long nanos = 0;
};

Split split(SystemTime t, bool local) {
  // Flooring rather than truncating keeps nanos within 0..999999999 even before the epoch: -0.5 s
  // floors to -1 s, leaving 500000000 nanos.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  Split s;
  s.nanos = static_cast<long>((t - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.time_since_epoch().count());
  if (local) {
    localtime_r(&tt, &s.tm);
  } else {
    gmtime_r(&tt, &s.tm);
  }
  return s;
}

}  // namespace

std::string format_rfc3339_utc(SystemTime t) {
  Split s = split(t, false);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", s.tm.tm_year + 1900,
                        s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (s.nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09ld", s.nanos);
    std::size_t digits = 9;
    // A fraction of 120000000 ns divides by 1000000 and prints as ".120". A fraction of 120500000
    // divides only by 1000 and prints as ".120500". Otherwise all nine digits are kept.
    if (s.nanos % 1000000 == 0) {
      digits = 3;
    } else if (s.nanos % 1000 == 0) {
      digits = 6;
    }
    out += '.';
    out.append(frac, digits);
  }
  out += "+00:00";
  return out;
}

std::string format_id_stamp(SystemTime t) {
  Split s = split(t, false);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03ld", s.tm.tm_year + 1900,
                        s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec,
                        s.nanos / 1000000);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string format_local_minute_stamp(SystemTime t) {
  Split s = split(t, true);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d", s.tm.tm_year + 1900,
                        s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace tavrel
