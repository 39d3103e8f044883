// The saved claims datasets as a weekly update needs them: the listing, what
// the input check takes of them, the prediction's own datasets, and after
// the prediction the datasets again, the one it stored included, from one
// reading of the folder instead of one per question. Each file is read
// through the store index (a file unchanged since it was last read costs no
// parsing); a reading holds each dataset without its lists and answers the
// same every time it is asked.
//
// What needs a dataset's lists reads it whole into the update's
// WholeDatasets, from which every later step takes it: a file is read whole
// once in an update, and a reading made again after the prediction shares
// the files unchanged since with the first. The merge of every dataset's
// events that the input check, the prediction and the review take is made
// once by the update as columns and kept in the index.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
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

// The datasets an update has read whole, held by the update and handed from
// step to step. A dataset is found by the head its reading holds of its
// file: a reading made again holds the same head for a file unchanged since,
// and a new one for a file changed or added.
struct WholeDatasets {
  struct Read {
    SharedDataset head;  // keeps the key's dataset alive
    Result<SharedDataset> dataset;
  };
  std::map<const ReceiptDataset*, Read> by_head;
  // Read by the id the input check names, where no file of the reading is
  // named after it.
  std::vector<std::unique_ptr<const ReceiptDataset>> by_id;
};

class WeeklySavedDatasets {
 public:
  // Reads every dataset file once, in folder order; fails as the listing
  // fails.
  static Result<WeeklySavedDatasets> read(const std::filesystem::path& dir);

  // The folder as it is now, as read() would read it: the files unchanged
  // since this reading are taken from it, the others read now.
  Result<WeeklySavedDatasets> read_again() const;

  // Newest "generatedAt" first, as list_receipt_datasets answers.
  const std::vector<ReceiptDatasetSummary>& listing() const { return listing_; }

  // Every dataset's events merged as columns, oldest dataset first: from the
  // index when it holds them for these files, else from the index's merge of
  // all but the newest with the newest one's events, else from the whole
  // datasets; recorded in the index for the weeks to come. None when the
  // datasets are not simply the files (see merged_events) or their times do
  // not tell their order. Whatever is read whole is kept in `wholes`.
  std::optional<StoredEventColumns> merged_event_columns(WholeDatasets& wholes) const;

  // Every dataset's events merged as the input check, the prediction and
  // the review merge them (the later dataset winning each merge key), for
  // where there are no columns; none when a file names another dataset than
  // its own (then the datasets are not simply the files, and each merges
  // for itself) or one does not read. The events stay in `wholes`.
  std::optional<StoredEventRefs> merged_events(WholeDatasets& wholes) const;

  // What the input check of `ids` (the request's saved datasets) needs; a
  // named dataset that a reading by id cannot find fails as that reading.
  // `columns` and `merged` are this reading's merged events where made (see
  // above); when the ids name every dataset with events, the check takes
  // them in place of the datasets' own.
  Result<data_quality::SavedDatasetsForQuality> for_quality(const std::vector<std::string>& ids,
                                                            const StoredEventColumns* columns,
                                                            const StoredEventRefs* merged,
                                                            WholeDatasets& wholes) const;

  // Every dataset as load_all_receipt_datasets answers, made from this
  // reading (the lists taken from `wholes`, or read now).
  Result<SharedDatasets> all(WholeDatasets& wholes) const;

  // What the prediction takes of the datasets in place of all() when the
  // request names every one: this reading's heads with `columns`, and each
  // dataset's events from `wholes` or read into it. None without columns.
  // Both must outlive the answer.
  std::optional<SavedDatasetColumns> for_prediction(const StoredEventColumns* columns,
                                                    WholeDatasets& wholes) const;

  // The file a dataset of heads() was read from, with the file's identity
  // from before the reading; none for any other dataset.
  struct Source {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;
  };
  std::optional<Source> source_of(const ReceiptDataset& dataset) const;

  // Every dataset as all() answers it, but without the lists (none read).
  Result<SharedDatasets> heads() const;
  // The events of one dataset of heads(), from `wholes` or read into it.
  Result<std::span<const StoredInventoryEvent>> events_of(const ReceiptDataset& head, WholeDatasets& wholes) const;

  // The review's events of `after`, a reading of the folder after this one
  // that holds the same files and one more, the strictly newest: made from
  // this reading's `columns` and the newest file's events alone, without
  // merging every row again. The columns are given up for them (left
  // empty). None, the columns kept, where `after` is not such a reading or
  // there are no columns.
  std::optional<forecast_review::ReviewEvents> take_review_events_for(const WeeklySavedDatasets& after,
                                                                       std::optional<StoredEventColumns>& columns,
                                                                       WholeDatasets& wholes) const;

  // The merge of `after`'s events (see merged_events), made from `merged`,
  // this reading's, and the newest file's events, for such an `after`; none
  // otherwise.
  std::optional<StoredEventRefs> merged_events_of(const StoredEventRefs& merged, const WeeklySavedDatasets& after,
                                                  WholeDatasets& wholes) const;

 private:
  struct File {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;  // when it was read
    SharedDataset dataset;                 // without its lists; shared by the readings that find it unchanged
    std::uint64_t adopted_row_count = 0;
    std::uint64_t event_count = 0;
  };
  // The file `after` holds besides this reading's (which it holds
  // unchanged), when it is the strictly newest dataset; none otherwise.
  const File* added_in(const WeeklySavedDatasets& after) const;
  static Result<File> read_file(const std::filesystem::path& path, std::optional<FileIdentity> identity);
  // The file's dataset with its lists: from `wholes`, else read now and kept
  // there.
  static const Result<SharedDataset>& whole_of(const File& file, WholeDatasets& wholes);
  static Result<WeeklySavedDatasets> from_files(const std::filesystem::path& dir, std::vector<File> files);
  const File* file_of(std::string_view id) const;

  std::filesystem::path dir_;
  std::vector<File> files_;  // folder order
  std::vector<ReceiptDatasetSummary> listing_;
};

}  // namespace tavrel
