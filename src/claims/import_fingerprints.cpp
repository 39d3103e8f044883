/*
 * Keys claims files and pharmacy material into fingerprints under the installation's secret, then
 * uses them to screen an import. A selection is fingerprinted first and drops in-selection
 * repeats; only then is it checked against saved datasets, which splits new files from
 * already-stored ones and gathers the saved events. The pharmacy check and the summary run
 * separately. The summary classifies each new event through an ExistingContentOf lookup built over
 * saved events.
 */
#include "claims/import_fingerprints.hpp"

#include <algorithm>
#include <set>
#include <memory>
#include <unordered_map>

#include "claims/patient_key.hpp"
#include "platform/crypto.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/parser.hpp"

namespace tavrel {

std::string receipt_file_fingerprint(std::span<const std::uint8_t> key, std::string_view bytes) {
  return storage_key(key, kReceiptFileKind, sha256_hex(bytes));
}

std::string receipt_file_fingerprint(std::span<const std::uint8_t> key, const ClaimsText& claims) {
  return storage_key(key, kReceiptFileKind, claims.content_digest);
}

std::string pharmacy_fingerprint(std::span<const std::uint8_t> key, std::string_view material) {
  return storage_key(key, kPharmacyKind, material);
}

namespace {

// Takes each file in turn, leaving out one whose fingerprint came before.
class SelectionBuilder {
 public:
  // The first path seen with a fingerprint is kept. Later ones are only counted: with A, B and A′
  // sharing A's content, the paths are A and B, and repeated_file_count is 1.
  void add(const std::string& path, std::string fingerprint) {
    if (!met_.insert(fingerprint).second) {
      ++selection_.repeated_file_count;
      return;
    }
    selection_.unique_file_paths.push_back(path);
    selection_.unique_file_fingerprints.push_back(std::move(fingerprint));
  }
  // Rvalue-qualified because it moves the whole selection out; the builder is spent afterwards.
  SelectionFingerprints take() && { return std::move(selection_); }

 private:
  SelectionFingerprints selection_;
  std::set<std::string, std::less<>> met_;
};

}  // namespace

SelectionFingerprints fingerprint_selection(std::span<const ClaimsText> files, std::span<const std::uint8_t> key) {
  SelectionBuilder selection;
  for (const auto& file : files) selection.add(file.path, receipt_file_fingerprint(key, file));
  return std::move(selection).take();
}

ReceiptImportInspection inspect_fingerprinted_selection(SelectionFingerprints selection,
                                                        const std::vector<ReceiptDataset>& saved) {
  // Stored fingerprints are the union over every saved dataset. Existing events are concatenated
  // in dataset order, so later datasets come last.
  ReceiptImportInspection inspection;
  std::set<std::string, std::less<>> stored;
  for (const auto& dataset : saved) {
    stored.insert(dataset.file_fingerprints.begin(), dataset.file_fingerprints.end());
    inspection.existing_events.insert(inspection.existing_events.end(), dataset.inventory_events.begin(),
                                      dataset.inventory_events.end());
  }
  // Duplicates add in-selection repeats to files already stored. Three picked files with one
  // repeat and one stored give 2 duplicates and 1 new file.
  inspection.duplicate_file_count = selection.repeated_file_count;
  for (std::size_t i = 0; i < selection.unique_file_paths.size(); ++i) {
    if (stored.contains(selection.unique_file_fingerprints[i])) {
      ++inspection.duplicate_file_count;
    } else {
      inspection.new_file_paths.push_back(selection.unique_file_paths[i]);
      inspection.new_file_fingerprints.push_back(std::move(selection.unique_file_fingerprints[i]));
    }
  }
  // unique_file_paths still includes files found stored; only new_file_paths excludes them.
  inspection.unique_file_paths = std::move(selection.unique_file_paths);
  return inspection;
}

Result<void> check_pharmacy_against_saved(const std::string& fingerprint,
                                                 const std::vector<std::string>& saved_fingerprints) {
  // With no saved fingerprint any pharmacy is admitted; otherwise it must equal one of them.
  if (saved_fingerprints.empty() ||
      std::find(saved_fingerprints.begin(), saved_fingerprints.end(), fingerprint) != saved_fingerprints.end()) {
    return {};
  }
  return fail(ErrorCode::unsafe_output_detected,
                       "保存済み加工データと異なる薬局の."
                       "cyoの可能性があります。別店舗のデータなら在庫予測データをリセットしてから取り込んでください。");
}

Result<void> check_pharmacy_against_saved_files(const std::string& fingerprint,
                                                const std::filesystem::path& dataset_dir) {
  std::vector<std::string> saved;
  // Datasets without a pharmacy fingerprint add nothing to the comparison list.
  auto walked = for_each_dataset_file_without_lists(dataset_dir, [&](std::string, ReceiptDataset&& dataset) {
    if (dataset.pharmacy_fingerprint) saved.push_back(std::move(*dataset.pharmacy_fingerprint));
  });
  // A failed walk returns its error before any comparison is made.
  TRY(std::move(walked));
  return check_pharmacy_against_saved(fingerprint, saved);
}

ReceiptImportSummary receipt_import_summary(const std::vector<StoredInventoryEvent>& new_events,
                                            const ExistingContentOf& content_of, std::uint64_t duplicate_file_count,
                                            bool pharmacy_verified) {
  ReceiptImportSummary summary;
  std::optional<Date> first;
  std::optional<Date> last;
  for (const auto& e : new_events) {
    // No saved event with this identity counts as new. A matching content key counts as a
    // duplicate, and a differing one as updated.
    const EventKey* found = content_of(e.identity_key());
    if (found == nullptr) {
      ++summary.new_event_count;
    } else if (*found == e.content_key()) {
      ++summary.duplicate_event_count;
    } else {
      ++summary.updated_event_count;
    }
    // Coverage spans every new event with a dispensing date, duplicates included. With no dated
    // event both coverage dates stay unset.
    if (e.dispensing_date) {
      if (!first || *e.dispensing_date < *first) first = e.dispensing_date;
      if (!last || *e.dispensing_date > *last) last = e.dispensing_date;
    }
  }
  if (first) summary.coverage_start_date = format_date(*first);
  if (last) summary.coverage_end_date = format_date(*last);
  summary.duplicate_file_count = duplicate_file_count;
  summary.pharmacy_verified = pharmacy_verified;
  return summary;
}

ExistingContentOf existing_contents_of(std::span<const StoredInventoryEvent* const> events) {
  // Held through a shared_ptr so copies of the returned function share one map. A later event with
  // the same identity overwrites the earlier entry, so the later one wins. Stored pointers point
  // into the events, which must outlive the lookup.
  auto existing = std::make_shared<std::unordered_map<EventKey, const EventKey*, EventKeyHash>>();
  for (const StoredInventoryEvent* e : events) (*existing)[e->identity_key()] = &e->content_key();
  return [existing](const EventKey& identity) -> const EventKey* {
    auto found = existing->find(identity);
    return found == existing->end() ? nullptr : found->second;
  };
}

ExistingContentOf existing_contents_of_merge(std::span<const StoredInventoryEvent* const> merged) {
  return [merged](const EventKey& identity) -> const EventKey* {
    // Binary search is correct only while `merged` is sorted ascending by identity key with one
    // event per key. The span is captured, not the events.
    auto found = std::lower_bound(merged.begin(), merged.end(), identity,
                                  [](const StoredInventoryEvent* e, const EventKey& key) { return e->identity_key() < key; });
    return found != merged.end() && (*found)->identity_key() == identity ? &(*found)->content_key() : nullptr;
  };
}

}  // namespace tavrel
