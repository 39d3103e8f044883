// The saved claims datasets as a weekly update needs them: the listing, what
// the input check takes of them, the prediction's own datasets, and after
// the prediction the datasets again, the one it stored included, from one
// reading of the folder instead of one per question. Each file is read
// through the store index (a file unchanged since it was last read costs no
// parsing), and once in the update: the reading after the prediction takes
// every file that has not changed since from the first. A dataset's lists
// are read only when asked for; the merge of every dataset's events that the
// input check and the prediction take is kept in the index as columns.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "data_quality/data_quality_command.hpp"
#include "forecast_review/forecast_review.hpp"
#include "prediction/predict_command.hpp"
#include "prediction/stored_event_columns.hpp"
#include "platform/store_index.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/claims_dataset.hpp"

namespace tavrel {

class WeeklySavedDatasets {
 public:
  // Reads every dataset file once, in folder order; fails as the listing
  // fails.
  static Result<WeeklySavedDatasets> read(const std::filesystem::path& dir);

  // Newest "generatedAt" first, as list_receipt_datasets answers.
  const std::vector<ReceiptDatasetSummary>& listing() const { return listing_; }

  // What the input check of `ids` (the request's saved datasets) needs; a
  // named dataset that a reading by id cannot find fails as that reading.
  Result<data_quality::SavedDatasetsForQuality> for_quality(const std::vector<std::string>& ids);

  // Every dataset as load_all_receipt_datasets answers, made from this
  // reading (the lists read now where they were not yet).
  Result<SharedDatasets> all() const;

  // What the prediction takes of the datasets in place of all() when the
  // request names every one; none when the datasets are not simply the
  // files (see merged_events) or their times do not tell their order.
  std::optional<SavedDatasetColumns> for_prediction() const;

  // The folder as it is now, as read() would read it: the files unchanged
  // since this reading are taken from it, the others read now.
  Result<WeeklySavedDatasets> read_again() const;

  // The file a dataset of this reading (as all() answers it) was read from,
  // with the file's identity from before the reading; none for a dataset
  // read by its id from a file of another name.
  struct Source {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;
  };
  std::optional<Source> source_of(const ReceiptDataset& dataset) const;

  // Every dataset as all() answers it, but without the lists (none read).
  Result<SharedDatasets> heads() const;
  // The events of one dataset of heads(), read now where not yet.
  Result<std::span<const StoredInventoryEvent>> events_of(const ReceiptDataset& head) const;

  // The review's events of `after` (see merged_events_of), made from this
  // reading's columns and the newest file's events alone, without merging
  // every row again; this reading's columns are given up for them. None
  // where merged_events_of answers none or this reading has no columns.
  std::optional<forecast_review::ReviewEvents> take_review_events_for(const WeeklySavedDatasets& after);

  // Every dataset's events merged as the input check, the prediction and
  // the review merge them (the later dataset winning each merge key), made
  // once; none when a file names another dataset than its own (then the
  // datasets are not simply the files, and each merges for itself).
  const StoredEventRefs* merged_events() const;
  // The same for `after`, a reading of the folder after this one that holds
  // the same files and one more, the newest: made from this one's merge.
  std::optional<StoredEventRefs> merged_events_of(const WeeklySavedDatasets& after) const;

 private:
  // A dataset with its lists, read once when first asked for; shared by
  // the readings that find its file unchanged.
  struct Whole {
    std::mutex reading;
    std::optional<Result<SharedDataset>> read;
  };
  struct File {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;  // when it was read
    SharedDataset dataset;                 // without its lists
    std::uint64_t adopted_row_count = 0;
    std::uint64_t event_count = 0;
    std::shared_ptr<Whole> whole;
  };
  // The file `after` holds besides this reading's (which it holds
  // unchanged), when it is the strictly newest dataset; none otherwise.
  const File* added_in(const WeeklySavedDatasets& after) const;
  static Result<File> read_file(const std::filesystem::path& path, std::optional<FileIdentity> identity);
  const Result<SharedDataset>& whole_of(const File& file) const;
  // The merged events as columns, made once: from the index, else from the
  // whole datasets (then recorded there).
  const StoredEventColumns* columns() const;
  static Result<WeeklySavedDatasets> from_files(const std::filesystem::path& dir, std::vector<File> files);
  // The dataset a reading by id gives: the file named after the id (its
  // lists left out).
  const ReceiptDataset* file_named(const std::string& id) const;
  const File* file_of(std::string_view id) const;

  std::filesystem::path dir_;
  std::vector<File> files_;  // folder order
  std::vector<ReceiptDatasetSummary> listing_;
  std::vector<std::unique_ptr<ReceiptDataset>> read_by_id_;  // named, yet not among the files
  mutable std::optional<std::optional<StoredEventRefs>> merged_;
  mutable std::optional<std::optional<StoredEventColumns>> columns_;
};

}  // namespace tavrel
