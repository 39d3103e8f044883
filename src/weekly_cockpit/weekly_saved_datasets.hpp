// The saved claims datasets as a weekly update needs them: the listing, what
// the input check takes of them, the prediction's own datasets, and after
// the prediction the datasets again, the one it stored included, from one
// reading of the folder instead of one per question. Each file is read
// through the store index (a file unchanged since it was last read costs no
// parsing), and once in the update: the reading after the prediction takes
// every file that has not changed since from the first.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/errors.hpp"
#include "inventory_prediction/data_quality_command.hpp"
#include "platform/store_index.hpp"
#include "receipt/dataset_storage.hpp"
#include "receipt/receipt_dataset.hpp"

namespace tavrel {

class WeeklySavedDatasets {
 public:
  // Reads every dataset file once, a few at a time; fails as the listing
  // fails.
  static CommandResult<WeeklySavedDatasets> read(const std::filesystem::path& dir);

  // Newest "generatedAt" first, as list_receipt_datasets answers.
  const std::vector<ReceiptDatasetSummary>& listing() const { return listing_; }

  // What the input check of `ids` (the request's saved datasets) needs; a
  // named dataset that a reading by id cannot find fails as that reading.
  CommandResult<data_quality::SavedDatasetsForQuality> for_quality(const std::vector<std::string>& ids);

  // Every dataset as load_all_receipt_datasets answers, made from this
  // reading.
  CommandResult<SharedDatasets> all() const;

  // The folder as it is now, as read() would read it: the files unchanged
  // since this reading are taken from it, the others read now.
  CommandResult<WeeklySavedDatasets> read_again() const;

  // Every dataset's events merged as the input check, the prediction and
  // the review merge them (the later dataset winning each merge key), made
  // once; none when a file names another dataset than its own (then the
  // datasets are not simply the files, and each merges for itself).
  const StoredEventRefs* merged_events() const;
  // The same for `after`, a reading of the folder after this one that holds
  // the same files and one more, the newest: made from this one's merge.
  std::optional<StoredEventRefs> merged_events_of(const WeeklySavedDatasets& after) const;

 private:
  struct File {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;  // when it was read
    SharedDataset dataset;
  };
  static CommandResult<WeeklySavedDatasets> from_files(const std::filesystem::path& dir, std::vector<File> files);
  // The dataset a reading by id gives: the file named after the id.
  const ReceiptDataset* file_named(const std::string& id) const;

  std::filesystem::path dir_;
  std::vector<File> files_;  // folder order
  std::vector<ReceiptDatasetSummary> listing_;
  std::vector<std::unique_ptr<ReceiptDataset>> read_by_id_;  // named, yet not among the files
  mutable std::optional<std::optional<StoredEventRefs>> merged_;
};

}  // namespace tavrel
