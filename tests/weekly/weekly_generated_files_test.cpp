// The generator's weekly files: asking for them leaves every other file as
// it was, and the weeks together hold exactly the pharmacy's prescriptions.
#include <gtest/gtest.h>

#include <map>

#include "claims/claims_test_support.hpp"
#include "data_set.hpp"
#include "platform/files.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Maps each regular file under root, by its path relative to root with '/' separators, to its
// whole contents; directories are left out, and value() is taken without checking the read.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path()).value();
  }
  return files;
}

std::uint64_t prescription_lines(const std::string& bytes) {
  // Counts lines that start with SH, as one for the very start of the text plus one per newline
  // followed by SH; for the three lines SH,a then RE then SH,b it gives 2, and searching again
  // from at + 1 counts each match once.
  std::uint64_t count = bytes.starts_with("SH,") ? 1 : 0;
  for (std::size_t at = bytes.find("\nSH,"); at != std::string::npos; at = bytes.find("\nSH,", at + 1)) ++count;
  return count;
}

TEST(WeeklyGeneratedFiles, AddedBesideTheUnchangedMonthlyFiles) {
  testing::ScratchDir dir;
  const auto profile = *datagen::profile_named("small");
  auto monthly = datagen::generate_data_set({profile, 5}, dir.path() / "monthly");
  auto weekly = datagen::generate_data_set({profile, 5, datagen::FileEncoding::cp932, true}, dir.path() / "weekly");
  ASSERT_TRUE(monthly && weekly);
  EXPECT_TRUE(monthly->weeks.empty());

  auto with_weeks = files_below(dir.path() / "weekly");
  // Only the weekly folder may differ: with its files removed, the second set must equal the first
  // file for file and byte for byte.
  std::erase_if(with_weeks, [](const auto& file) { return file.first.starts_with("weekly/"); });
  EXPECT_EQ(with_weeks, files_below(dir.path() / "monthly"));

  // April to June 2024 is thirteen whole weeks from a Monday.
  ASSERT_EQ(weekly->weeks.size(), 13u);
  EXPECT_EQ(weekly->weeks.front().first_day, "2024-04-01");
  EXPECT_EQ(weekly->weeks.back().last_day, "2024-06-30");
  std::uint64_t own_prescriptions = 0, weekly_prescriptions = 0;
  for (const auto& f : monthly->claims_files) {
    // Copies are skipped so a file given twice is not counted twice, and only pharmacy 4512345
    // counts, since the weekly claims files must add up to its prescriptions alone.
    if (f.pharmacy == "4512345" && !f.copy_of) own_prescriptions += f.prescriptions;
  }
  for (const auto& week : weekly->weeks) {
    for (const auto& f : week.claims_files) {
      weekly_prescriptions += prescription_lines(read_file(dir.path() / "weekly" / f).value());
    }
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "weekly" / week.stock_csv)) << week.number;
    EXPECT_FALSE(week.stock.empty()) << week.number;
  }
  EXPECT_EQ(weekly_prescriptions, own_prescriptions);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "weekly" / "weekly" / "manifest.json"));
}

}  // namespace
}  // namespace tavrel
