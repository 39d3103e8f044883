#include "host/callback_guard.hpp"

#include <cstdio>

namespace tavrel::host {

void report_callback_failure(std::string_view where, std::string_view what) noexcept {
  // stdio: no allocation and no exception on the way out.
  std::fprintf(stderr, "TavrelOrrin: %.*s failed: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(what.size()), what.data());
}

}  // namespace tavrel::host
