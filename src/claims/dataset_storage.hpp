// The store of saved claims datasets: one pretty JSON file per dataset in the
// folder receipt_datasets of the application data folder. Datasets are
// created once, exclusively, and never rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/errors.hpp"
#include "claims/claims_dataset.hpp"

namespace tavrel {

inline constexpr std::string_view kReceiptDatasetFolder = "receipt_datasets";

// Not empty; ASCII letters, digits, "_" and "-" only.
bool is_valid_record_id(std::string_view id);

Result<std::filesystem::path> dataset_path(const std::filesystem::path& dir, std::string_view id);
Result<ReceiptDataset> read_dataset_file(const std::filesystem::path& path);
// How a dataset file that cannot be read fails, the file named.
Error dataset_read_failure(const std::filesystem::path& path);
// The same without its two lists, which are only counted (the file is
// checked whole all the same).
struct DatasetHead {
  ReceiptDataset dataset;  // its lists empty
  std::uint64_t adopted_row_count = 0;
  std::uint64_t event_count = 0;
};
Result<DatasetHead> read_dataset_file_head(const std::filesystem::path& path);
// The dataset files of the folder in its own order (those a walk reads), and
// the stem of one, which names its dataset. A missing folder has none.
Result<std::vector<std::filesystem::path>> dataset_files(const std::filesystem::path& dir);
std::string file_stem_of(const std::filesystem::path& file);
Result<std::string> serialize_dataset(const ReceiptDataset& dataset);
Result<ReceiptDataset> read_receipt_dataset(const std::filesystem::path& dir, std::string_view id);
Result<ReceiptDataset> save_receipt_dataset(const std::filesystem::path& dir, const NewReceiptDataset& input);
// Newest "generatedAt" first (text order, stable over the folder's order).
Result<std::vector<ReceiptDatasetSummary>> list_receipt_datasets(const std::filesystem::path& dir);
Result<std::uint64_t> clear_receipt_datasets(const std::filesystem::path& dir);
Result<void> delete_receipt_dataset(const std::filesystem::path& dir, std::string_view id);

// Reads every dataset file of the folder once, in the folder's order, handing
// each to `visit` with its file stem; the first unreadable file ends the walk.
// A missing folder visits nothing.
Result<void> for_each_dataset_file(const std::filesystem::path& dir,
                                       const std::function<void(std::string stem, ReceiptDataset&&)>& visit);
// What for_each_dataset_file hands out, gathered (stem and content, folder
// order), with up to `readers` files read at once; fails as that walk fails,
// on the first file in folder order that does not read.
Result<std::vector<std::pair<std::string, ReceiptDataset>>> read_dataset_files_side_by_side(
    const std::filesystem::path& dir, std::size_t readers);
// As for_each_dataset_file for walks that need only a dataset's own values:
// its adopted rows and events are checked as strictly but not kept (the
// visited datasets hold none).
Result<void> for_each_dataset_file_without_lists(
    const std::filesystem::path& dir, const std::function<void(std::string stem, ReceiptDataset&&)>& visit);

// Drops what the store index keeps of dataset files no longer there.
void prune_dataset_index(const std::filesystem::path& dir);

// The folder of the datasets (not created here).
Result<std::filesystem::path> receipt_dataset_dir();

// Every listed dataset in full, oldest "generatedAt" first. Each listed
// dataset is the file named after its stored id; every file is parsed once.
Result<std::vector<ReceiptDataset>> load_all_receipt_datasets(const std::filesystem::path& dir);
// As load_all_receipt_datasets, from the folder's files as
// for_each_dataset_file walked them (stem and content, folder order).
Result<std::vector<ReceiptDataset>> receipt_datasets_from_files(
    const std::filesystem::path& dir, std::vector<std::pair<std::string, ReceiptDataset>> files);

// Datasets held once and handed to several readers without a copy.
using SharedDataset = std::shared_ptr<const ReceiptDataset>;
using SharedDatasets = std::vector<SharedDataset>;
// As receipt_datasets_from_files, without copying or moving a dataset.
Result<SharedDatasets> shared_datasets_from_files(const std::filesystem::path& dir,
                                                         const std::vector<std::pair<std::string, SharedDataset>>& files);

// Commands.
Result<std::vector<ReceiptDatasetSummary>> get_receipt_datasets();
Result<ReceiptDataset> get_receipt_dataset(std::string id);
Result<void> delete_receipt_dataset_command(std::string id);
Result<std::uint64_t> clear_receipt_datasets_command();

}  // namespace tavrel
