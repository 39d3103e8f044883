#include "platform/memory_tuning.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

std::vector<std::string> tune(std::vector<std::string> environment) {
  std::vector<char*> pointers;
  for (auto& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return tuned_environment(pointers.data());
}

std::optional<std::string> value_of(const std::vector<std::string>& environment, const std::string& name) {
  for (const auto& entry : environment) {
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

// The relaunch adds the huge-page setting before the user's own tunables, and
// the relaunched process gives its children back exactly what the user had.
TEST(MemoryTuning, TunablesGoInAndComeBackOut) {
  struct Case {
    std::optional<std::string> user;  // GLIBC_TUNABLES before the relaunch
    std::string tuned;
    std::optional<std::string> restored;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "glibc.malloc.hugetlb=1", std::nullopt},
      {"", "glibc.malloc.hugetlb=1", std::nullopt},
      {"glibc.malloc.arena_max=2", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2"},
      // The user's own choice of the same tunable comes last and so wins.
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=1:glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.value_or("(unset)"));
    std::vector<std::string> environment = {"HOME=/home/pharmacy", "LANG=ja_JP.UTF-8"};
    if (c.user) environment.push_back("GLIBC_TUNABLES=" + *c.user);
    const auto tuned = tune(environment);
    EXPECT_EQ(value_of(tuned, "GLIBC_TUNABLES"), c.tuned);
    EXPECT_EQ(value_of(tuned, "TAVREL_MALLOC_TUNING"), "done");
    EXPECT_EQ(value_of(tuned, "HOME"), "/home/pharmacy");
    EXPECT_EQ(value_of(tuned, "LANG"), "ja_JP.UTF-8");
    EXPECT_EQ(std::ranges::count_if(tuned, [](const std::string& e) { return e.starts_with("GLIBC_TUNABLES="); }), 1);
    EXPECT_EQ(tunables_before_tuning(c.tuned), c.restored);
  }
}

}  // namespace
}  // namespace tavrel
