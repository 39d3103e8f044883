// Fixtures of the claims tests: a scratch folder, the generated `small` data
// set (made once per test run) and the real published files when they are
// beside the checkout.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "data_set.hpp"
#include "support/test_support.hpp"

namespace tavrel::testing {

class ScratchDir {
 public:
  ScratchDir() : dir_(make_temp_dir("tavrel-claims")) {}
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

 private:
  std::filesystem::path dir_;
};

// The `small` profile with seed 1, generated on first use.
inline const datagen::GeneratedDataSet& small_data_set() {
  static ScratchDir dir;
  static const datagen::GeneratedDataSet set = [] {
    auto made = datagen::generate_data_set({*datagen::profile_named("small"), 1}, dir.path() / "small");
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    return made.value_or(datagen::GeneratedDataSet{});
  }();
  return set;
}

// The small set's claims files of the pharmacy itself, without the other
// pharmacy's file and the byte-identical copy.
inline std::vector<std::string> small_set_own_files() {
  const auto& set = small_data_set();
  std::vector<std::string> paths;
  for (const auto& f : set.claims_files) {
    if (f.relative_path.find("other_pharmacy") == std::string::npos && !f.copy_of) {
      paths.push_back((set.root / f.relative_path).string());
    }
  }
  return paths;
}

// The folder of real published files: $TAVREL_REALDATA, else shared/realdata
// beside the checkout (or beside its worktree folder).
inline std::optional<std::filesystem::path> realdata_dir() {
  std::vector<std::filesystem::path> candidates;
  if (const char* env = std::getenv("TAVREL_REALDATA")) candidates.emplace_back(env);
  candidates.emplace_back(std::filesystem::path(TAVREL_SOURCE_DIR) / ".." / "shared" / "realdata");
  candidates.emplace_back(std::filesystem::path(TAVREL_SOURCE_DIR) / ".." / ".." / "shared" / "realdata");
  for (const auto& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_directory(c / "drug_master", ec)) return c;
  }
  return std::nullopt;
}

}  // namespace tavrel::testing
