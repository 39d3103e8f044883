// The saved claims datasets as a weekly update needs them before its
// prediction: the listing, what the input check takes of them, and the
// prediction's own datasets, from one reading of the folder instead of one
// per question.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/errors.hpp"
#include "inventory_prediction/data_quality_command.hpp"
#include "receipt/dataset_storage.hpp"
#include "receipt/receipt_dataset.hpp"

namespace tavrel {

class WeeklySavedDatasets {
 public:
  // Reads every dataset file once, a few at a time; fails as the listing
  // fails.
  static CommandResult<WeeklySavedDatasets> read(const std::filesystem::path& dir);

  // What load_all_receipt_datasets answers, the files read a few at a time.
  static CommandResult<std::vector<ReceiptDataset>> read_all(const std::filesystem::path& dir);

  // Newest "generatedAt" first, as list_receipt_datasets answers.
  const std::vector<ReceiptDatasetSummary>& listing() const { return listing_; }

  // What the input check of `ids` (the request's saved datasets) needs; a
  // named dataset that a reading by id cannot find fails as that reading.
  CommandResult<data_quality::SavedDatasetsForQuality> for_quality(const std::vector<std::string>& ids);

  // Every dataset as load_all_receipt_datasets answers, made from this
  // reading; what for_quality handed out is gone then. Called once.
  CommandResult<std::vector<ReceiptDataset>> take_all();

 private:
  // The dataset a reading by id gives: the file named after the id.
  const ReceiptDataset* file_named(const std::string& id) const;

  std::filesystem::path dir_;
  std::vector<std::pair<std::string, ReceiptDataset>> files_;  // stem and content, folder order
  std::vector<ReceiptDatasetSummary> listing_;
  std::vector<std::unique_ptr<ReceiptDataset>> read_by_id_;  // named, yet not among the files
};

}  // namespace tavrel
