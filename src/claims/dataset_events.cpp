#include "claims/dataset_events.hpp"

#include <map>

#include "records/error_conversion.hpp"
#include "claims/extractor.hpp"
#include "claims/patient_key.hpp"

namespace tavrel {

namespace {

// `extract` gives the extraction under the key; nothing is extracted when
// there is nothing to extract or no key.
template <class Extract>
DatasetEvents dataset_events_of(bool empty, Extract extract, std::vector<SafeWarning>& warnings) {
  DatasetEvents out;
  if (empty) {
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

  // Extraction, re-keyed for storage, in the stored form.
  ExtractionResult extraction = extract(*key);
  normalize_extracted_events_for_storage(extraction.events, *key);
  std::vector<StoredInventoryEvent> stored = stored_events_from(extraction.events);

  for (const auto& warning : extraction.warnings) warnings.push_back(safe_warning_from_inventory_warning(warning));
  if (!extraction.errors.empty()) {
    warnings.push_back(SafeWarning{WarningCode::file_skipped,
                                   "一部の.cyoから在庫予測用の加工イベントを作成できませんでした。", std::nullopt,
                                   std::nullopt, extraction.errors.size()});
    for (const auto& error : extraction.errors) {
      if (error.file_name) out.failed_file_names.push_back(*error.file_name);
    }
  }

  std::map<EventKey, StoredInventoryEvent> merged;
  for (auto& event : stored) {
    EventKey merge_key = event.identity_key();
    merged.insert_or_assign(std::move(merge_key), std::move(event));
  }
  out.events.reserve(merged.size());
  for (auto& [merge_key, event] : merged) out.events.push_back(std::move(event));
  return out;
}

}  // namespace

DatasetEvents build_dataset_events(const std::vector<std::string>& paths, const std::optional<DrugMaster>& drug_master,
                                   std::vector<SafeWarning>& warnings) {
  return dataset_events_of(
      paths.empty(), [&](const SecretKey& key) { return extract_events(paths, drug_master, key); }, warnings);
}

DatasetEvents build_dataset_events(std::span<const ClaimsText* const> files,
                                   const std::optional<DrugMaster>& drug_master, std::vector<SafeWarning>& warnings) {
  return dataset_events_of(
      files.empty(), [&](const SecretKey& key) { return extract_events(files, drug_master, key); }, warnings);
}

std::vector<StoredInventoryEvent> build_inventory_events_for_dataset(const std::vector<std::string>& paths,
                                                                     const std::optional<DrugMaster>& drug_master,
                                                                     std::vector<SafeWarning>& warnings) {
  return build_dataset_events(paths, drug_master, warnings).events;
}

}  // namespace tavrel
