// history.json: the newest 30 adopted-drug exports, newest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/errors.hpp"

namespace tavrel {

struct ConversionHistoryEntry {
  std::string executed_at;
  std::string output_csv_file_name;
  std::uint64_t processed_file_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  std::string judgement_period;
  std::string app_version;
};
template <class V>
void visit_json_fields(V& v, ConversionHistoryEntry& e) {
  v.required("executedAt", e.executed_at);
  v.required("outputCsvFileName", e.output_csv_file_name);
  v.required("processedFileCount", e.processed_file_count);
  v.required("exportedDrugCount", e.exported_drug_count);
  v.required("warningCount", e.warning_count);
  v.required("judgementPeriod", e.judgement_period);
  v.required("appVersion", e.app_version);
}

inline constexpr std::size_t kConversionHistoryLimit = 30;

Result<void> append_history(ConversionHistoryEntry entry);
Result<std::vector<ConversionHistoryEntry>> get_conversion_history();
Result<void> clear_conversion_history();

}  // namespace tavrel
