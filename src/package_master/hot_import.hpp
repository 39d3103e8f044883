// Previewing and importing a HOT code master file, and the three commands of
// the package master.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "package_master/hot_code_master.hpp"

namespace tavrel {

struct HotCodeMasterPreview {
  std::string source_file_basename;
  std::optional<std::string> selected_inner_file_name;
  std::string source_file_hash;
  std::string encoding;
  std::uint64_t entry_count = 0;
  std::uint64_t sales_package_unit_code_count = 0;
  std::vector<HotCodeEntry> sample_entries;  // the first 10
  std::vector<SafeWarning> warnings;
};
void write_json(JsonWriter& w, const HotCodeMasterPreview& p);

struct HotCodeMasterImportResult {
  bool success = true;
  HotCodeMasterSummary summary;
  std::vector<SafeWarning> warnings;
};
void write_json(JsonWriter& w, const HotCodeMasterImportResult& r);

// Reads and parses the chosen file; writes nothing.
Result<HotCodeMasterPreview> preview_hot_code_master(const std::filesystem::path& chosen);

// Reads and parses the chosen file and replaces master.json with it. Any
// failure before the write leaves the earlier master untouched.
Result<HotCodeMasterImportResult> import_hot_code_master(const std::filesystem::path& chosen,
                                                         const std::filesystem::path& master_path,
                                                         std::string_view app_version);

Result<HotCodeMasterPreview> preview_hot_code_master_command(std::string file_path);
Result<HotCodeMasterImportResult> import_hot_code_master_command(std::string file_path);
Result<std::optional<HotCodeMasterSummary>> get_hot_code_master_summary_command();

}  // namespace tavrel
