// The generated pharmacy week by week: the claims of each week in files of
// their own (one per claims month and payer that the week touches) and one
// current-stock CSV per week, for driving a year of weekly updates. Written
// below "weekly/" beside the monthly files, which stay as they are.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "drug_catalogue.hpp"

namespace tavrel::datagen {

struct GeneratedWeek {
  int number = 0;          // 1 for the data set's first seven days
  std::string first_day;   // "%Y-%m-%d", Monday to Sunday when the data set starts on a Monday
  std::string last_day;
  std::vector<std::string> claims_files;  // relative paths
  std::string stock_csv;                  // relative path, in the plain stock CSV layout
  std::map<std::string, std::uint64_t> stock;  // receipt code -> quantity on hand, shelves summed
  std::map<std::string, std::uint64_t> unit_price;  // receipt code -> whole yen a unit (value / quantity)
};

// One stock CSV a week, as at the week's last day: every few drugs missing
// from the shelves, out of stock, low or plentiful, so that each week brings
// both shortfalls and drugs with enough stock. The stock value is the
// quantity times a whole-yen unit price.
std::expected<void, std::string> write_weekly_stock(const std::vector<Drug>& dispensed, std::uint64_t seed,
                                                    const std::filesystem::path& out_dir,
                                                    std::vector<GeneratedWeek>& weeks);

// "weekly/manifest.json": the weeks with their files and stock.
std::expected<void, std::string> write_weekly_manifest(const std::vector<GeneratedWeek>& weeks,
                                                       const std::filesystem::path& out_dir);

}  // namespace tavrel::datagen
