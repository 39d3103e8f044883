// Drug usages of claims files into anonymised adopted-drug rows: one row per
// claims drug code, then merged with saved rows, then one row per YJ code.
// Every stage stamps its rows with one judgement period label.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/errors.hpp"
#include "claims/adopted_drug_row.hpp"
#include "claims/drug_master.hpp"
#include "claims/parser.hpp"

namespace tavrel {

struct AdoptedRows {
  std::vector<AdoptedDrugRow> rows;
  std::vector<SafeWarning> warnings;
};

inline constexpr std::string_view kUnknownJudgementPeriod = "期間不明";

// Six ASCII digits (year, month 1-12) after trimming and dropping every "-".
std::optional<std::pair<std::int32_t, std::uint32_t>> normalize_yyyymm(std::string_view text);

// Trimmed, upper-cased, empty ones dropped, ascending and distinct.
std::set<std::string> normalized_yj_codes(const std::vector<std::string>& codes);

std::string judgement_period_for_rows(const std::vector<AdoptedDrugRow>& rows);

// Rows merged from several inputs (saved rows, several YJ codes).
struct AdoptedDrugRowAggregate {
  std::string drug_code;
  std::string drug_name;
  std::string index;
  std::string unit;
  std::string first_seen_month;
  std::string last_seen_month;
  std::set<std::string> yj_codes;
  std::uint64_t source_file_count = 0;
  double quantity_sum = 0;
  bool has_quantity = false;

  static AdoptedDrugRowAggregate from_row(const AdoptedDrugRow& row);
  void merge(const AdoptedDrugRow& row);
  AdoptedDrugRow into_row(bool include_quantity_stats, const std::string& generated_at,
                          std::string_view app_version) const;
};

AdoptedRows build_adopted_drug_rows(const std::vector<ParsedReceiptFile>& files,
                                    const std::optional<DrugMaster>& drug_master, bool include_quantity_stats,
                                    std::string_view app_version);

AdoptedRows merge_adopted_drug_rows(const std::vector<AdoptedDrugRow>& current,
                                    const std::vector<AdoptedDrugRow>& saved, bool include_quantity_stats,
                                    std::string_view app_version);

AdoptedRows deduplicate_adopted_drug_rows_by_yj(const std::vector<AdoptedDrugRow>& rows, bool include_quantity_stats,
                                                std::string_view app_version);

}  // namespace tavrel
