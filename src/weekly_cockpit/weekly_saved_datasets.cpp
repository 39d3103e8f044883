#include "weekly_cockpit/weekly_saved_datasets.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "platform/process.hpp"
#include "receipt/dataset_storage.hpp"

namespace tavrel {

namespace {

// Dataset files read at once: each is a month or so of events, parsed on
// its own core.
constexpr std::size_t kDatasetReaders = 8;
// Fewer when reading ahead beside the update's own steps: more only take
// processor time from them.
constexpr std::size_t kReadersAhead = 3;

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

namespace {

// What tells a file read before from one changed since.
using FileStamp = std::pair<std::uintmax_t, std::filesystem::file_time_type>;

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return FileStamp{size, time};
}

// Reads `files` a few at a time into `out` (each result in its file's place);
// a set `stop` leaves the rest unread.
void read_side_by_side(const std::vector<std::filesystem::path>& files,
                       std::vector<std::optional<SafeResult<ReceiptDataset>>>& out, std::size_t readers,
                       const std::atomic<bool>* stop) {
  out.resize(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (stop && stop->load()) return;
      out[i] = read_dataset_file(files[i]);
    }
  };
  const std::size_t workers = std::min(readers, files.size());
  std::vector<std::jthread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
}

}  // namespace

struct WeeklyDatasetsAhead::Ahead {
  std::vector<std::filesystem::path> files;
  std::vector<std::optional<FileStamp>> stamps;  // each taken before its file is read
  std::vector<std::optional<SafeResult<ReceiptDataset>>> reads;
  std::atomic<bool> stop{false};
  std::jthread worker;
};

WeeklyDatasetsAhead::WeeklyDatasetsAhead(std::filesystem::path dir)
    : dir_(std::move(dir)), ahead_(std::make_unique<Ahead>()) {
  ahead_->worker = std::jthread([ahead = ahead_.get(), dir = dir_] {
    lower_thread_priority();
    auto files = dataset_files(dir);
    if (!files) return;
    for (const auto& path : *files) ahead->stamps.push_back(file_stamp(path));
    ahead->files = std::move(*files);
    read_side_by_side(ahead->files, ahead->reads, kReadersAhead, &ahead->stop);
  });
}

WeeklyDatasetsAhead::~WeeklyDatasetsAhead() {
  if (!ahead_) return;
  ahead_->stop = true;
  if (ahead_->worker.joinable()) ahead_->worker.join();
}

CommandResult<std::vector<ReceiptDataset>> WeeklyDatasetsAhead::finish() {
  if (ahead_->worker.joinable()) ahead_->worker.join();
  auto files = dataset_files(dir_);
  if (!files) return std::unexpected(to_command_error(files.error()));
  std::map<std::filesystem::path, std::size_t> read_ahead;
  for (std::size_t i = 0; i < ahead_->files.size(); ++i) {
    const auto& read = ahead_->reads[i];
    if (read && *read && ahead_->stamps[i]) read_ahead.emplace(ahead_->files[i], i);
  }
  // In the folder's order, as a reading now: the first file that does not
  // read gives the failure.
  std::vector<std::filesystem::path> unread;
  std::vector<std::size_t> unread_at;
  std::vector<std::optional<SafeResult<ReceiptDataset>>> reads(files->size());
  for (std::size_t k = 0; k < files->size(); ++k) {
    const auto& path = (*files)[k];
    auto found = read_ahead.find(path);
    if (found != read_ahead.end() && file_stamp(path) == ahead_->stamps[found->second]) {
      reads[k] = std::move(ahead_->reads[found->second]);
    } else {
      unread.push_back(path);
      unread_at.push_back(k);
    }
  }
  ahead_.reset();
  std::vector<std::optional<SafeResult<ReceiptDataset>>> late;
  read_side_by_side(unread, late, kDatasetReaders, nullptr);
  for (std::size_t j = 0; j < unread.size(); ++j) reads[unread_at[j]] = std::move(late[j]);
  std::vector<std::pair<std::string, ReceiptDataset>> read_files;
  read_files.reserve(files->size());
  for (std::size_t k = 0; k < files->size(); ++k) {
    if (!*reads[k]) return std::unexpected(to_command_error(reads[k]->error()));
    read_files.emplace_back(file_stem_of((*files)[k]), std::move(**reads[k]));
    reads[k].reset();
  }
  return receipt_datasets_from_files(dir_, std::move(read_files));
}

}  // namespace tavrel
