#include "weekly_cockpit/weekly_saved_datasets.hpp"

#include "inventory_prediction/reusable_events.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tavrel {

namespace {

// Dataset files read at once: each is a month or so of events.
constexpr std::size_t kDatasetReaders = 8;

}  // namespace

CommandResult<WeeklySavedDatasets> WeeklySavedDatasets::from_files(const std::filesystem::path& dir,
                                                                   std::vector<File> files) {
  WeeklySavedDatasets saved;
  saved.dir_ = dir;
  saved.files_ = std::move(files);
  for (const auto& file : saved.files_) saved.listing_.push_back(dataset_summary(*file.dataset));
  std::stable_sort(saved.listing_.begin(), saved.listing_.end(),
                   [](const ReceiptDatasetSummary& a, const ReceiptDatasetSummary& b) {
                     return b.generated_at < a.generated_at;
                   });
  return saved;
}

CommandResult<WeeklySavedDatasets> WeeklySavedDatasets::read(const std::filesystem::path& dir) {
  auto paths = dataset_files(dir);
  if (!paths) return std::unexpected(to_command_error(paths.error()));
  std::vector<std::optional<FileIdentity>> identities;
  for (const auto& path : *paths) identities.push_back(stored_file_identity(path));
  auto read = read_dataset_files_side_by_side(dir, kDatasetReaders);
  if (!read) return std::unexpected(to_command_error(read.error()));
  // The same listing unless the folder changed between the two; then no
  // file is taken as known by a later reading.
  const bool same = read->size() == paths->size();
  std::vector<File> files;
  for (std::size_t i = 0; i < read->size(); ++i) {
    auto& [stem, dataset] = (*read)[i];
    const bool known = same && file_stem_of((*paths)[i]) == stem;
    files.push_back(File{known ? (*paths)[i] : dir / (stem + ".json"), known ? identities[i] : std::nullopt,
                         std::make_shared<const ReceiptDataset>(std::move(dataset))});
  }
  prune_dataset_index(dir);
  return from_files(dir, std::move(files));
}

CommandResult<WeeklySavedDatasets> WeeklySavedDatasets::read_again() const {
  auto paths = dataset_files(dir_);
  if (!paths) return std::unexpected(to_command_error(paths.error()));
  std::map<std::filesystem::path, const File*> before;
  for (const auto& file : files_) before.emplace(file.path, &file);
  std::vector<File> files;
  for (const auto& path : *paths) {
    const auto identity = stored_file_identity(path);
    auto found = before.find(path);
    if (identity && found != before.end() && found->second->identity == identity) {
      files.push_back(*found->second);
      continue;
    }
    // In folder order, as a reading now: the first file that does not read
    // gives the failure.
    auto dataset = read_dataset_file(path);
    if (!dataset) return std::unexpected(to_command_error(dataset.error()));
    files.push_back(File{path, identity, std::make_shared<const ReceiptDataset>(std::move(*dataset))});
  }
  return from_files(dir_, std::move(files));
}

const ReceiptDataset* WeeklySavedDatasets::file_named(const std::string& id) const {
  if (!is_valid_record_id(id)) return nullptr;
  for (const auto& file : files_) {
    if (file_stem_of(file.path) == id) return file.dataset.get();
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
  // The check merges the named datasets' events; when they are every
  // dataset that holds events, that is the merge of all of them.
  std::set<std::string, std::less<>> with_events;
  for (const auto& file : files_) {
    if (!file.dataset->inventory_events.empty()) with_events.insert(file.dataset->id);
  }
  const std::set<std::string, std::less<>> named(ids.begin(), ids.end());
  if (named.size() == ids.size() && named == with_events) out.merged_named = merged_events();
  for (const auto& file : files_) {
    if (file.dataset->pharmacy_fingerprint) out.pharmacy_fingerprints.push_back(*file.dataset->pharmacy_fingerprint);
  }
  return out;
}

CommandResult<SharedDatasets> WeeklySavedDatasets::all() const {
  std::vector<std::pair<std::string, SharedDataset>> files;
  files.reserve(files_.size());
  for (const auto& file : files_) files.emplace_back(file_stem_of(file.path), file.dataset);
  return shared_datasets_from_files(dir_, files);
}

namespace {

// Whether each file holds the dataset named after it: then the datasets
// that readings by id give are exactly the files.
bool files_are_datasets(const auto& files) {
  for (const auto& file : files) {
    if (file_stem_of(file.path) != file.dataset->id) return false;
  }
  return true;
}

}  // namespace

const StoredEventRefs* WeeklySavedDatasets::merged_events() const {
  if (!merged_) {
    merged_.emplace();
    if (files_are_datasets(files_)) {
      auto datasets = all();
      if (datasets) {
        StoredEventLists lists;
        for (const auto& dataset : *datasets) lists.emplace_back(dataset->inventory_events);
        merged_->emplace(merge_stored_events(lists));
      }
    }
  }
  return *merged_ ? &**merged_ : nullptr;
}

std::optional<StoredEventRefs> WeeklySavedDatasets::merged_events_of(const WeeklySavedDatasets& after) const {
  if (after.files_.size() != files_.size() + 1 || !files_are_datasets(after.files_)) return std::nullopt;
  const StoredEventRefs* merged = merged_events();
  if (merged == nullptr) return std::nullopt;
  std::map<std::filesystem::path, const File*> before;
  for (const auto& file : files_) before.emplace(file.path, &file);
  const File* added = nullptr;
  for (const auto& file : after.files_) {
    auto found = before.find(file.path);
    if (found != before.end() && found->second->dataset == file.dataset) continue;
    if (added != nullptr) return std::nullopt;
    added = &file;
  }
  if (added == nullptr) return std::nullopt;
  // The new one must come last in the merge's order: strictly the newest.
  for (const auto& file : files_) {
    if (!(file.dataset->generated_at < added->dataset->generated_at)) return std::nullopt;
  }
  return merge_stored_events_onto(*merged, added->dataset->inventory_events);
}

}  // namespace tavrel
