#include "platform/memory_tuning.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace tavrel {

namespace {

constexpr const char* kTuningVariable = "TAVREL_MALLOC_TUNING";
constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=1";

}  // namespace

void relaunch_with_memory_tuning(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  if (argv == nullptr || argv[0] == nullptr) return;
  // "done" marks the relaunched process; "off" keeps the default allocator.
  if (const char* state = std::getenv(kTuningVariable)) {
    (void)state;
    return;
  }
  std::string tunables = kHugePages.data();
  if (const char* existing = std::getenv("GLIBC_TUNABLES"); existing && *existing) {
    // A setting the user made stands; ours goes first so that theirs wins.
    tunables += ":";
    tunables += existing;
  }
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  if (::setenv(kTuningVariable, "done", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: the program goes on as it is, with the variables left set
  // (harmless for what it starts; the allocator read its settings already).
#else
  (void)argv;
#endif
}

}  // namespace tavrel
