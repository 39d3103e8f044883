// Export file names that never overwrite, and the marketplace CSV.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "claims/adopted_drug_row.hpp"

namespace tavrel {

// prefix + "_" + stamp + "." + extension in `folder`, or, when that name is
// taken, the first free of "_01" to "_99" before the dot. Only looks; the
// caller creates the file exclusively.
Result<std::filesystem::path> create_unique_path(const std::filesystem::path& folder,
                                                                   std::string_view prefix,
                                                                   std::string_view extension,
                                                                   std::string_view stamp);

inline constexpr std::string_view kMarketCsvPrefix = "tavrel_market_adopted_drugs";

// The adopted-drug CSV for the marketplace: drug name, YJ codes joined with
// ";" and the stock index, one line per row in the given order, created new
// in `folder` under a unique name. Answers the written path.
Result<std::filesystem::path> write_market_csv(const std::filesystem::path& folder,
                                                                 const std::vector<AdoptedDrugRow>& rows,
                                                                 bool with_bom);

// The CSV bytes alone (byte-order mark, header, rows; LF line ends).
std::string market_csv_bytes(const std::vector<AdoptedDrugRow>& rows, bool with_bom);

}  // namespace tavrel
