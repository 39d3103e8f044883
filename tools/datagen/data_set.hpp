// A deterministic synthetic data set of one pharmacy, from a seed and a named
// profile: monthly claims files (.cyo, CP932 with CRLF by default, in the
// record layout of real dispensing claims) and the national drug master as
// CSV and as ZIP, with the oddities the readers must live with. A manifest
// (manifest.json) records what was written so that tests can check readers
// against it; patients.json lists the identifying material the claims carry
// (patients, prescribers, the pharmacy) so that tests can search the
// application's output for it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package_files.hpp"
#include "weekly_files.hpp"

namespace tavrel::datagen {

struct Profile {
  std::string name;
  int first_year = 2024;
  int first_month = 4;
  int months = 1;
  int patients = 10;
  int drugs = 20;            // drugs the pharmacy dispenses
  int unused_master_rows = 10;  // further master rows never dispensed
  bool oddities = true;      // unknown lines, empty codes, copies, a second pharmacy
};

// "small": a few patients over three months, for unit tests.
// "weekly-small": three months of a small pharmacy (300 patients, 80 drugs),
// enough for a few weeks of weekly updates with every kind of row.
// "busy-year": twelve months of a busy pharmacy (about 4,000 prescriptions a
// month, 2,500 patients, 1,500 drugs, about three drug lines a prescription).
std::optional<Profile> profile_named(std::string_view name);

enum class FileEncoding { cp932, utf8 };

struct Options {
  Profile profile;
  std::uint64_t seed = 1;
  FileEncoding encoding = FileEncoding::cp932;
  // Also cut the claims into weekly files with a stock CSV a week (below
  // "weekly/"); everything else is written byte for byte as without it.
  bool weekly = false;
  // Give every patient material that cannot turn up anywhere by chance: kana
  // readings of the names and long card, recipient and chart numbers. Only
  // the patients' fields change; with it off the claims stay byte for byte
  // as they always were (the pinned tests key their identifiers on them).
  bool distinctive_patients = false;
};

struct GeneratedClaimsFile {
  std::string relative_path;  // below the output folder, "/" separated
  std::string pharmacy;       // pharmacy code of its YK record
  std::string payer;          // "1" 社保, "2" 国保
  std::string month;          // six digits
  std::uint64_t line_count = 0;  // lines as the claims reader counts them
  std::map<std::string, std::uint64_t> record_type_counts;
  std::uint64_t prescriptions = 0;
  std::uint64_t empty_drug_codes = 0;
  std::uint64_t blank_lines = 0;
  std::optional<std::string> copy_of;  // byte-identical copy of another file
};

struct GeneratedMaster {
  std::string csv_path;  // relative paths
  std::string zip_path;
  std::uint64_t rows = 0;
  std::uint64_t distinct_codes = 0;
  std::string duplicate_code;     // appears on two rows with two YJ codes
  std::string empty_name_code;    // first row without a name, second with one
  std::string quoted_name_code;   // name holds a double quote
  std::string selected_name_code; // name ends in "（選）"
  std::string spaced_name_code;   // name with U+3000 inside and at both ends
  std::vector<std::string> codes_missing_from_master;  // dispensed, not listed
};

struct GeneratedDataSet {
  std::filesystem::path root;
  std::vector<GeneratedClaimsFile> claims_files;
  GeneratedMaster master;
  GeneratedPackageFiles packages;  // current-stock CSV and the package master
  std::vector<GeneratedWeek> weeks;  // only with Options::weekly
  std::uint64_t total_prescriptions = 0;
  std::uint64_t total_drug_lines = 0;
};

// Writes the data set into `out_dir` (created when missing); the same options
// always give the same bytes.
std::expected<GeneratedDataSet, std::string> generate_data_set(const Options& options,
                                                               const std::filesystem::path& out_dir);

}  // namespace tavrel::datagen
