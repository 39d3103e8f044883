// Clock readings in the forms the application stores and shows.
#pragma once

#include <chrono>
#include <string>

namespace tavrel {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

SystemTime now_utc();

// RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9 fraction digits, the fewest
// that show every non-zero digit: "2026-12-14T13:58:41.120+00:00".
std::string format_rfc3339_utc(SystemTime t);
inline std::string now_rfc3339() { return format_rfc3339_utc(now_utc()); }

// "%Y%m%d%H%M%S" and three millisecond digits, UTC: the stamp inside record ids.
std::string format_id_stamp(SystemTime t);

// "%Y%m%d_%H%M" in the machine's local time zone: the stamp in export names.
std::string format_local_minute_stamp(SystemTime t);

}  // namespace tavrel
