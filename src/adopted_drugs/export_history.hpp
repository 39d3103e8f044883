// history.json: the newest 30 adopted-drug exports, newest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/errors.hpp"

namespace tavrel {

// One export as listed in the history, newest first in the stored array.
struct ConversionHistoryEntry {
  std::string executed_at;
  std::string output_csv_file_name;
  std::uint64_t processed_file_count = 0;
  std::uint64_t exported_drug_count = 0;
  std::uint64_t warning_count = 0;
  std::string judgement_period;
  std::string app_version;
};
void write_json(JsonWriter& w, const ConversionHistoryEntry& e);
template <>
Result<ConversionHistoryEntry> read_json<ConversionHistoryEntry>(const Json& j);

// append_history keeps at most this many entries, dropping the oldest.
inline constexpr std::size_t kConversionHistoryLimit = 30;

Result<void> append_history(ConversionHistoryEntry entry);
Result<std::vector<ConversionHistoryEntry>> get_conversion_history();
Result<void> clear_conversion_history();

}  // namespace tavrel
