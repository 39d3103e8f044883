// Japan's national holidays, computed by the rules of the holiday law.
#pragma once

#include <chrono>

namespace tavrel {

// True for a national holiday (named holidays, substitute holidays and the
// citizens' holiday between two holidays) of the years 2000 to 2099; false for
// any day outside those years.
bool is_japanese_national_holiday(std::chrono::sys_days day);

}  // namespace tavrel
