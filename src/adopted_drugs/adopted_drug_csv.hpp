// The marketplace CSV of adopted drugs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "claims/adopted_drug_row.hpp"

namespace tavrel {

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
