// Reading whole files into a buffer that is used again: the same bytes and
// failures as a fresh reading, whatever the buffer held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "claims/claims_test_support.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"

namespace tavrel {
namespace {

TEST(ReadFileInto, ReadsAsAFreshReadingWhateverTheBufferHeld) {
  testing::ScratchDir dir;
  std::string large(300000, 'x');
  large[299999] = 'y';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"large.json", large}, {"small.json", "{\"a\":1}"}, {"empty.json", ""},
               {"binary.bin", std::string("a\0b\r\n", 5)}};
  std::string buffer = "left over from before";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.write(c.name, c.bytes);
    ASSERT_TRUE(read_file_into(path, buffer, file_limits::stored_record));
    EXPECT_EQ(buffer, c.bytes);
    EXPECT_EQ(buffer, read_file(path).value());
  }

  std::filesystem::create_directory(dir.path() / "folder.json");
  for (const auto& bad : {dir.path() / "folder.json", dir.path() / "missing.json"}) {
    auto fresh = read_file(bad);
    auto reused = read_file_into(bad, buffer, file_limits::stored_record);
    ASSERT_FALSE(fresh.has_value());
    ASSERT_FALSE(reused.has_value());
    EXPECT_EQ(reused.error(), fresh.error());
  }
}

// The buffer never holds more than the limit and the page read past it:
// not for a file of /proc that reports no size and holds far more (8 bytes
// a page of the process's address space), nor for one read whole, nor for a
// buffer already holding a little less than the text needs.
TEST(ReadFileInto, HoldsNoMoreThanTheLimitAndAPage) {
  constexpr std::size_t kPage = 4096;
  testing::ScratchDir dir;
  const std::size_t mib = std::size_t{1} << 20;
  const auto at_cap = dir.write("at_cap.json", std::string(mib, 'x'));
  const bool pagemap = std::filesystem::exists("/proc/self/pagemap");
  struct Case {
    const char* label;
    std::filesystem::path path;
    std::uint64_t cap;
    std::size_t held_before;  // the buffer's capacity before the reading
    bool refused;
  };
  std::vector<Case> cases = {
      {"a file at the cap", at_cap, mib, 0, false},
      {"a file at the cap, a buffer three quarters of it", at_cap, mib, mib * 3 / 4, false},
      {"a file over the cap", at_cap, mib - 1, 0, true},
      {"a file of /proc under the cap", "/proc/self/status", mib, 0, false},
  };
  if (pagemap) {
    // Read in whole records of 8 bytes, as that file answers only those.
    for (std::uint64_t cap : {mib, 3 * mib + 40, 24 * mib}) {
      cases.push_back({"/proc/self/pagemap", "/proc/self/pagemap", cap, 0, true});
    }
    cases.push_back({"/proc/self/pagemap, a buffer over half the cap", "/proc/self/pagemap", 8 * mib, 5 * mib, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.cap));
    std::string buffer;
    buffer.reserve(c.held_before);
    const auto read = read_file_into(c.path, buffer, FileReadRules{.max_bytes = c.cap});
    EXPECT_LE(buffer.capacity(), std::max<std::size_t>(c.cap + kPage, c.held_before));
    if (c.refused) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), std::errc::file_too_large);
    } else {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_FALSE(buffer.empty());
    }
  }
  if (!pagemap) GTEST_SKIP() << "no /proc/self/pagemap here";
}

}  // namespace
}  // namespace tavrel
