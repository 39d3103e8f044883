// The pharmacy's other inputs for the generated data set: a current-stock CSV
// and the HOT code master in its 25-field sales-package edition (the `_h`
// text inside a ZIP), both CP932 with CR LF, for the dispensed drugs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "drug_catalogue.hpp"

namespace tavrel::datagen {

struct GeneratedPackageFiles {
  std::string stock_csv;  // relative paths
  std::string hot_zip;
  std::string hot_member;
  std::uint64_t stock_lines = 0;
  std::uint64_t hot_rows = 0;  // data rows, the header not counted
};

std::expected<GeneratedPackageFiles, std::string> write_package_files(const std::vector<Drug>& dispensed,
                                                                      std::uint64_t seed,
                                                                      const std::filesystem::path& out_dir);

}  // namespace tavrel::datagen
