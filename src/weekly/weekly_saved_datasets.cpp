#include "weekly/weekly_saved_datasets.hpp"

#include "prediction/reusable_events.hpp"
#include "platform/store_index.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tavrel {

Result<WeeklySavedDatasets> WeeklySavedDatasets::from_files(const std::filesystem::path& dir,
                                                                   std::vector<File> files) {
  WeeklySavedDatasets saved;
  saved.dir_ = dir;
  saved.files_ = std::move(files);
  for (const auto& file : saved.files_) {
    // As list_receipt_datasets counts the lists.
    auto summary = dataset_summary(*file.dataset);
    summary.drug_count = file.adopted_row_count;
    summary.reusable_for_conversion = summary.drug_count > 0;
    summary.processed_event_count = file.event_count;
    summary.reusable_for_prediction = summary.processed_event_count > 0;
    saved.listing_.push_back(std::move(summary));
  }
  std::stable_sort(saved.listing_.begin(), saved.listing_.end(),
                   [](const ReceiptDatasetSummary& a, const ReceiptDatasetSummary& b) {
                     return b.generated_at < a.generated_at;
                   });
  return saved;
}

Result<WeeklySavedDatasets::File> WeeklySavedDatasets::read_file(const std::filesystem::path& path,
                                                                     std::optional<FileIdentity> identity) {
  auto head = TRY(read_dataset_file_head(path));
  return File{path, identity, std::make_shared<const ReceiptDataset>(std::move(head.dataset)),
              head.adopted_row_count, head.event_count};
}

Result<WeeklySavedDatasets> WeeklySavedDatasets::read(const std::filesystem::path& dir) {
  auto paths = TRY(dataset_files(dir));
  // In folder order: the first file that does not read gives the failure.
  std::vector<File> files;
  for (const auto& path : paths) {
    auto file = TRY(read_file(path, stored_file_identity(path)));
    files.push_back(std::move(file));
  }
  prune_dataset_index(dir);
  return from_files(dir, std::move(files));
}

Result<WeeklySavedDatasets> WeeklySavedDatasets::read_again() const {
  auto paths = TRY(dataset_files(dir_));
  std::map<std::filesystem::path, const File*> before;
  for (const auto& file : files_) before.emplace(file.path, &file);
  std::vector<File> files;
  for (const auto& path : paths) {
    const auto identity = stored_file_identity(path);
    auto found = before.find(path);
    if (identity && found != before.end() && found->second->identity == identity) {
      files.push_back(*found->second);
      continue;
    }
    auto file = TRY(read_file(path, identity));
    files.push_back(std::move(file));
  }
  return from_files(dir_, std::move(files));
}

const Result<SharedDataset>& WeeklySavedDatasets::whole_of(const File& file, WholeDatasets& wholes) {
  auto found = wholes.by_head.find(file.dataset.get());
  if (found != wholes.by_head.end()) return found->second.dataset;
  // A failure is kept too: a later step answers it without reading again.
  auto dataset = read_dataset_file(file.path);
  Result<SharedDataset> read = dataset ? Result<SharedDataset>(std::make_shared<const ReceiptDataset>(std::move(*dataset)))
                                       : Result<SharedDataset>(std::unexpected(dataset.error()));
  return wholes.by_head.emplace(file.dataset.get(), WholeDatasets::Read{file.dataset, std::move(read)})
      .first->second.dataset;
}

const WeeklySavedDatasets::File* WeeklySavedDatasets::file_of(std::string_view id) const {
  if (!is_valid_record_id(id)) return nullptr;
  for (const auto& file : files_) {
    if (file_stem_of(file.path) == id) return &file;
  }
  return nullptr;
}

Result<data_quality::SavedDatasetsForQuality> WeeklySavedDatasets::for_quality(const std::vector<std::string>& ids,
                                                                               const StoredEventColumns* columns,
                                                                               const StoredEventRefs* merged,
                                                                               WholeDatasets& wholes) const {
  data_quality::SavedDatasetsForQuality out;
  // The check merges the named datasets' events; when they are every
  // dataset that holds events, that is the merge of all of them, which the
  // columns hold.
  std::set<std::string, std::less<>> with_events;
  for (const auto& file : files_) {
    if (file.event_count > 0) with_events.insert(file.dataset->id);
  }
  const std::set<std::string, std::less<>> named(ids.begin(), ids.end());
  const bool all_named = named.size() == ids.size() && named == with_events;
  if (all_named && columns) out.merged_named_columns = &columns->quality;
  for (const auto& id : ids) {
    if (out.merged_named_columns) break;
    const ReceiptDataset* found = nullptr;
    if (const File* file = file_of(id)) {
      // The lists are wanted: the whole dataset.
      found = TRY(whole_of(*file, wholes)).get();
    } else {
      auto read = TRY(read_receipt_dataset(dir_, id));
      wholes.by_id.push_back(std::make_unique<const ReceiptDataset>(std::move(read)));
      found = wholes.by_id.back().get();
    }
    out.named.push_back(found);
  }
  // The repeated-file check takes every listed dataset by its id; one that
  // has no file of its own leaves the check without stored fingerprints.
  std::vector<std::string> fingerprints;
  bool complete = true;
  for (const auto& entry : listing_) {
    const File* found = file_of(entry.id);
    if (found == nullptr) {
      complete = false;
      break;
    }
    const auto& stored = found->dataset->file_fingerprints;
    fingerprints.insert(fingerprints.end(), stored.begin(), stored.end());
  }
  if (complete) out.file_fingerprints = std::move(fingerprints);
  if (all_named && !out.merged_named_columns) out.merged_named = merged;
  for (const auto& file : files_) {
    if (file.dataset->pharmacy_fingerprint) out.pharmacy_fingerprints.push_back(*file.dataset->pharmacy_fingerprint);
  }
  return out;
}

Result<SharedDatasets> WeeklySavedDatasets::all(WholeDatasets& wholes) const {
  // The lists not read yet, in folder order: the first file that does not
  // read gives the failure.
  std::vector<std::pair<std::string, SharedDataset>> files;
  files.reserve(files_.size());
  for (const auto& file : files_) {
    files.emplace_back(file_stem_of(file.path), TRY(whole_of(file, wholes)));
  }
  return shared_datasets_from_files(dir_, files);
}

std::optional<WeeklySavedDatasets::Source> WeeklySavedDatasets::source_of(const ReceiptDataset& dataset) const {
  for (const auto& file : files_) {
    if (file.dataset.get() == &dataset) return Source{file.path, file.identity};
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kColumnsKind = "receipt-dataset-events";
constexpr std::uint32_t kColumnsVersion = 2;
constexpr std::string_view kColumnsEntry = "merged-events";

// Whether kept columns are the merge of these datasets (oldest first) as
// this program wrote it: the same datasets, and every event within its
// dataset's events. A sound checksum over anything else (a fault of an
// earlier run, a hand on the disk) must not have the prediction read
// beyond a dataset's events.
template <class Files>
bool columns_of(const StoredEventColumns& kept, const Files& oldest_first, std::size_t count) {
  if (kept.datasets.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (kept.datasets[i] != oldest_first[i]->dataset->id) return false;
  }
  for (std::size_t row = 0; row < kept.size(); ++row) {
    if (kept.source_position[row] >= oldest_first[kept.source_dataset[row]]->event_count) return false;
  }
  return true;
}

}  // namespace

std::optional<StoredEventColumns> WeeklySavedDatasets::merged_event_columns(WholeDatasets& wholes) const {
  // The datasets oldest first, as the prediction merges them; their times
  // must tell that order.
  std::vector<const File*> oldest_first;
  StoreIndex::Sources sources;
  for (const auto& file : files_) {
    if (!file.identity || file_stem_of(file.path) != file.dataset->id) return std::nullopt;
    oldest_first.push_back(&file);
    sources.emplace_back(file.path.filename().string(), *file.identity);
  }
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(oldest_first.begin(), oldest_first.end(),
                   [](const File* a, const File* b) { return a->dataset->generated_at < b->dataset->generated_at; });
  for (std::size_t i = 1; i < oldest_first.size(); ++i) {
    if (oldest_first[i - 1]->dataset->generated_at == oldest_first[i]->dataset->generated_at) return std::nullopt;
  }
  const StoreIndex index(dir_, kColumnsKind, kColumnsVersion);
  if (auto entry = index.find_derived(kColumnsEntry, sources)) {
    auto kept = stored_event_columns_from_bytes(entry->payload());
    if (kept && columns_of(*kept, oldest_first, oldest_first.size())) return std::move(*kept);
  }
  // A dataset stored since (the month's new claims, once a month): the kept
  // merge of the others with the newest one's events merged onto it.
  if (oldest_first.size() >= 2) {
    const File* newest = oldest_first.back();
    StoreIndex::Sources older = sources;
    std::erase_if(older, [&](const auto& source) { return source.first == newest->path.filename().string(); });
    auto entry = index.find_derived(kColumnsEntry, older);
    auto kept = entry ? stored_event_columns_from_bytes(entry->payload()) : std::nullopt;
    const bool same = kept && columns_of(*kept, oldest_first, oldest_first.size() - 1);
    const auto& whole = whole_of(*newest, wholes);
    if (same && whole) {
      auto columns = stored_event_columns_with(*kept, {newest->dataset->id, (*whole)->inventory_events});
      index.record_derived(kColumnsEntry, sources, stored_event_columns_bytes(columns));
      return columns;
    }
  }
  // Made from the whole datasets, once, and kept for the weeks to come.
  if (!all(wholes)) return std::nullopt;
  std::vector<DatasetEventsRef> refs;
  for (const File* file : oldest_first) refs.push_back({file->dataset->id, (*whole_of(*file, wholes))->inventory_events});
  auto columns = stored_event_columns(refs);
  index.record_derived(kColumnsEntry, sources, stored_event_columns_bytes(columns));
  return columns;
}

std::optional<SavedDatasetColumns> WeeklySavedDatasets::for_prediction(const StoredEventColumns* columns,
                                                                       WholeDatasets& wholes) const {
  if (columns == nullptr) return std::nullopt;
  auto listed = heads();
  if (!listed) return std::nullopt;
  SavedDatasetColumns out;
  out.heads = std::move(*listed);
  out.columns = columns;
  out.events_of = [this, columns, &wholes](std::size_t d) -> Result<const std::vector<StoredInventoryEvent>*> {
    const File* file = file_of(columns->datasets[d]);
    const auto& events = TRY(whole_of(*file, wholes))->inventory_events;
    // The columns place events by the count read with the listing: a file
    // changed since then is not read beyond its end.
    if (events.size() != file->event_count) return std::unexpected(dataset_read_failure(file->path));
    return &events;
  };
  return out;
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

std::optional<StoredEventRefs> WeeklySavedDatasets::merged_events(WholeDatasets& wholes) const {
  if (!files_are_datasets(files_)) return std::nullopt;
  auto datasets = all(wholes);
  if (!datasets) return std::nullopt;
  StoredEventLists lists;
  for (const auto& dataset : *datasets) lists.emplace_back(dataset->inventory_events);
  return merge_stored_events(lists);
}

const WeeklySavedDatasets::File* WeeklySavedDatasets::added_in(const WeeklySavedDatasets& after) const {
  if (after.files_.size() != files_.size() + 1 || !files_are_datasets(after.files_)) return nullptr;
  std::map<std::filesystem::path, const File*> before;
  for (const auto& file : files_) before.emplace(file.path, &file);
  const File* added = nullptr;
  for (const auto& file : after.files_) {
    // A file read_again() took from this reading holds the same head.
    auto found = before.find(file.path);
    if (found != before.end() && found->second->dataset == file.dataset) continue;
    if (added != nullptr) return nullptr;
    added = &file;
  }
  if (added == nullptr) return nullptr;
  // The new one must come last in the merge's order: strictly the newest.
  for (const auto& file : files_) {
    if (!(file.dataset->generated_at < added->dataset->generated_at)) return nullptr;
  }
  return added;
}

std::optional<StoredEventRefs> WeeklySavedDatasets::merged_events_of(const StoredEventRefs& merged,
                                                                     const WeeklySavedDatasets& after,
                                                                     WholeDatasets& wholes) const {
  if (!files_are_datasets(files_)) return std::nullopt;
  const File* added = added_in(after);
  if (added == nullptr) return std::nullopt;
  const auto& whole = whole_of(*added, wholes);
  if (!whole) return std::nullopt;
  return merge_stored_events_onto(merged, (*whole)->inventory_events);
}

std::optional<forecast_review::ReviewEvents> WeeklySavedDatasets::take_review_events_for(
    const WeeklySavedDatasets& after, std::optional<StoredEventColumns>& columns, WholeDatasets& wholes) const {
  const File* added = added_in(after);
  if (added == nullptr || !files_are_datasets(files_) || !columns) return std::nullopt;
  const auto& whole = whole_of(*added, wholes);
  if (!whole) return std::nullopt;
  std::optional<forecast_review::ReviewEvents> events;
  events.emplace(*columns, stored_event_columns({{added->dataset->id, (*whole)->inventory_events}}));
  columns.reset();
  return events;
}

Result<SharedDatasets> WeeklySavedDatasets::heads() const {
  std::vector<std::pair<std::string, SharedDataset>> heads;
  heads.reserve(files_.size());
  for (const auto& file : files_) heads.emplace_back(file_stem_of(file.path), file.dataset);
  return shared_datasets_from_files(dir_, heads);
}

Result<std::span<const StoredInventoryEvent>> WeeklySavedDatasets::events_of(const ReceiptDataset& head,
                                                                             WholeDatasets& wholes) const {
  for (const auto& file : files_) {
    if (file.dataset.get() != &head) continue;
    return std::span<const StoredInventoryEvent>(TRY(whole_of(file, wholes))->inventory_events);
  }
  return std::span<const StoredInventoryEvent>(head.inventory_events);
}

}  // namespace tavrel
