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

// One current-stock export in a given vendor's style.
struct GeneratedStockFile {
  std::string path;        // relative
  std::string style;       // what the file shows
  std::uint64_t lines = 0;  // data lines, the header not counted
};

struct GeneratedPackageFiles {
  std::string stock_csv;  // relative paths; the plain comma-separated CP932 export
  std::string hot_zip;
  std::string hot_member;
  std::uint64_t stock_lines = 0;
  std::vector<GeneratedStockFile> stock_files;  // every style, the plain one first
  std::uint64_t hot_rows = 0;  // data rows, the header not counted
};

std::expected<GeneratedPackageFiles, std::string> write_package_files(const std::vector<Drug>& dispensed,
                                                                      std::uint64_t seed,
                                                                      const std::filesystem::path& out_dir);

}  // namespace tavrel::datagen
