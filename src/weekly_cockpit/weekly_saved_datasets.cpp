#include "weekly_cockpit/weekly_saved_datasets.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "receipt/dataset_storage.hpp"

namespace tavrel {

namespace {

// Dataset files read at once: each is a month or so of events, parsed on
// its own core.
constexpr std::size_t kDatasetReaders = 8;

}  // namespace

CommandResult<WeeklySavedDatasets> WeeklySavedDatasets::read(const std::filesystem::path& dir) {
  WeeklySavedDatasets saved;
  saved.dir_ = dir;
  auto files = read_dataset_files_side_by_side(dir, kDatasetReaders);
  if (!files) return std::unexpected(to_command_error(files.error()));
  saved.files_ = std::move(*files);
  for (const auto& [stem, dataset] : saved.files_) saved.listing_.push_back(dataset_summary(dataset));
  std::stable_sort(saved.listing_.begin(), saved.listing_.end(),
                   [](const ReceiptDatasetSummary& a, const ReceiptDatasetSummary& b) {
                     return b.generated_at < a.generated_at;
                   });
  return saved;
}

const ReceiptDataset* WeeklySavedDatasets::file_named(const std::string& id) const {
  if (!is_valid_record_id(id)) return nullptr;
  for (const auto& [stem, dataset] : files_) {
    if (stem == id) return &dataset;
  }
  return nullptr;
}

CommandResult<data_quality::SavedDatasetsForQuality> WeeklySavedDatasets::for_quality(
    const std::vector<std::string>& ids) {
  data_quality::SavedDatasetsForQuality out;
  for (const auto& id : ids) {
    const ReceiptDataset* found = file_named(id);
    if (found == nullptr) {
      auto read = read_receipt_dataset(dir_, id);
      if (!read) return std::unexpected(to_command_error(read.error()));
      read_by_id_.push_back(std::make_unique<ReceiptDataset>(std::move(*read)));
      found = read_by_id_.back().get();
    }
    out.named.push_back(found);
  }
  // The repeated-file check takes every listed dataset by its id; one that
  // has no file of its own leaves the check without stored fingerprints.
  std::vector<std::string> fingerprints;
  bool complete = true;
  for (const auto& entry : listing_) {
    const ReceiptDataset* found = file_named(entry.id);
    if (found == nullptr) {
      complete = false;
      break;
    }
    fingerprints.insert(fingerprints.end(), found->file_fingerprints.begin(), found->file_fingerprints.end());
  }
  if (complete) out.file_fingerprints = std::move(fingerprints);
  for (const auto& [stem, dataset] : files_) {
    if (dataset.pharmacy_fingerprint) out.pharmacy_fingerprints.push_back(*dataset.pharmacy_fingerprint);
  }
  return out;
}

CommandResult<std::vector<ReceiptDataset>> WeeklySavedDatasets::read_all(const std::filesystem::path& dir) {
  auto files = read_dataset_files_side_by_side(dir, kDatasetReaders);
  if (!files) return std::unexpected(to_command_error(files.error()));
  return receipt_datasets_from_files(dir, std::move(*files));
}

CommandResult<std::vector<ReceiptDataset>> WeeklySavedDatasets::take_all() {
  read_by_id_.clear();
  return receipt_datasets_from_files(dir_, std::exchange(files_, {}));
}

}  // namespace tavrel
