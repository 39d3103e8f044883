/*
 * Builds the stored events of a claims dataset from files already read. The steps are: extract
 * under the secret key, normalise for storage, convert to the stored form, then merge by identity
 * key. A missing key or an extraction warning becomes an entry in the caller's warning list
 * instead of a failure.
 */
#include "claims/dataset_events.hpp"

#include <map>

#include "records/error_conversion.hpp"
#include "claims/extractor.hpp"
#include "claims/patient_key.hpp"

namespace tavrel {

DatasetEvents build_dataset_events(std::span<const ClaimsText* const> files,
                                   const std::optional<DrugMaster>& drug_master, std::vector<SafeWarning>& warnings) {
  DatasetEvents out;
  // No files counts as a successful extraction with no events, and it needs no key.
  if (files.empty()) {
    out.extracted = true;
    return out;
  }
  auto key = load_or_create_secret_key();
  if (!key) {
    warnings.push_back(SafeWarning{WarningCode::file_skipped, "在庫予測用の加工イベントを保存できませんでした。",
                                   std::nullopt, std::nullopt, std::nullopt});
    return out;
  }
  out.extracted = true;

  // Extraction, re-keyed for storage, in the stored form. The files are
  // read already: extraction has no file to fail on.
  ExtractionResult extraction = extract_events(files, drug_master, *key);
  normalize_extracted_events_for_storage(extraction.events, *key);
  std::vector<StoredInventoryEvent> stored = stored_events_from(extraction.events);
  for (const auto& warning : extraction.warnings) warnings.push_back(safe_warning_from_inventory_warning(warning));

  // A later event with the same identity key replaces an earlier one, and walking the map yields
  // key order. For example, two events sharing a key plus one with another key give two stored
  // events.
  std::map<EventKey, StoredInventoryEvent> merged;
  for (auto& event : stored) {
    EventKey merge_key = event.identity_key();
    merged.insert_or_assign(std::move(merge_key), std::move(event));
  }
  out.events.reserve(merged.size());
  for (auto& [merge_key, event] : merged) out.events.push_back(std::move(event));
  return out;
}

}  // namespace tavrel
