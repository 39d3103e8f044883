// Reading whole files into a buffer that is used again: the same bytes and
// failures as a fresh reading, whatever the buffer held before.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tavrel
