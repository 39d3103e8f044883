// The package master: the pharmacy's imported copy of the HOT code master of
// drug packages, one entry per purchasable package, kept whole in
// hot_code_master/master.json of the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/errors.hpp"

namespace tavrel {

// One package row, every value the trimmed text of its source column;
// nothing is validated or converted.
struct HotCodeEntry {
  std::string hot13;
  std::string hot7;
  std::string company_code;
  std::string dispensing_code;
  std::string distribution_code;
  std::string jan_code;
  std::string drug_price_code;
  std::string individual_drug_code;        // the drug's YJ code
  std::vector<std::string> receipt_codes;  // the non-empty ones of two columns
  std::string announced_name;
  std::string brand_name;
  std::string receipt_drug_name;
  std::string standard_unit;
  std::string package_form;
  std::string package_unit_quantity;
  std::string package_unit_unit;
  std::string package_total_quantity;
  std::string package_total_unit;
  std::string category;
  std::string manufacturer;
  std::string seller;
  std::string update_category;
  std::string updated_on;
  std::string sales_package_unit_code;  // may be empty

  bool operator==(const HotCodeEntry&) const = default;
};
void write_json(JsonWriter& w, const HotCodeEntry& e);
template <>
JsonResult<HotCodeEntry> read_json<HotCodeEntry>(const Json& j);

struct HotCodeMaster {
  std::string imported_at;
  std::string source_file_basename;
  std::string source_file_hash;
  std::string encoding;
  std::uint64_t entry_count = 0;
  std::uint64_t sales_package_unit_code_count = 0;
  std::string app_version;
  std::vector<HotCodeEntry> entries;
  std::vector<SafeWarning> warnings;  // one per skipped source row

  bool operator==(const HotCodeMaster&) const = default;
};
void write_json(JsonWriter& w, const HotCodeMaster& m);
template <>
JsonResult<HotCodeMaster> read_json<HotCodeMaster>(const Json& j);

struct HotCodeMasterSummary {
  std::string imported_at;
  std::string source_file_basename;
  std::string source_file_hash;
  std::string encoding;
  std::uint64_t entry_count = 0;
  std::uint64_t sales_package_unit_code_count = 0;
  std::string app_version;

  bool operator==(const HotCodeMasterSummary&) const = default;
};
void write_json(JsonWriter& w, const HotCodeMasterSummary& s);

// The path of master.json; creates nothing.
CommandResult<std::filesystem::path> hot_code_master_path();

// The stored master, or "READ_FAILED" (a missing file included) or
// "PARSE_FAILED". Readers that order take either to mean "not imported".
std::expected<HotCodeMaster, SafeError> read_hot_code_master(const std::filesystem::path& path);

HotCodeMasterSummary summary_from_master(const HotCodeMaster& master);

// Nothing when no master has been imported, else its summary, or the error
// of a stored file that cannot be read back.
std::expected<std::optional<HotCodeMasterSummary>, SafeError> get_hot_code_master_summary(
    const std::filesystem::path& path);

}  // namespace tavrel
