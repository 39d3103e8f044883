#include "inventory_prediction/review_snapshots.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "inventory_prediction/snapshot_store.hpp"
#include "platform/process.hpp"

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

// Snapshot files read at once (each is read a piece at a time, its events
// checked and let go of); fewer read ahead, beside other work.
constexpr std::size_t kReviewReaders = 4;

using SnapshotRead = std::optional<InventoryResult<InventoryPredictionSnapshot>>;

// Reads the files side by side, a few at a time, since a year of them is
// gigabytes of JSON; each result keeps its file's place. A set `stop` ends
// the reading early, leaving the rest unread.
void read_side_by_side(const fs::path& folder, const std::vector<fs::path>& files, std::vector<SnapshotRead>& out,
                       std::size_t readers = kReviewReaders, const std::atomic<bool>* stop = nullptr) {
  out.assign(files.size(), std::nullopt);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (stop && stop->load()) return;
      out[i] = read_listed_prediction_snapshot(folder, files[i], false);
    }
  };
  const std::size_t workers =
      std::min<std::size_t>({readers, std::max(1u, std::thread::hardware_concurrency()), files.size()});
  std::vector<std::jthread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
}

// The listing of the reads: the first failure in folder order, as in a
// reading one after another, else every snapshot newest generatedAt first.
InventoryResult<std::vector<InventoryPredictionSnapshot>> listing_of(std::vector<SnapshotRead> reads) {
  std::vector<InventoryPredictionSnapshot> snapshots;
  snapshots.reserve(reads.size());
  for (auto& snapshot : reads) {
    if (!*snapshot) return std::unexpected(snapshot->error());
    snapshots.push_back(std::move(**snapshot));
  }
  sort_newest_first(snapshots);
  return snapshots;
}

std::optional<std::pair<std::uintmax_t, fs::file_time_type>> file_stamp(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::pair{size, time};
}

}  // namespace

InventoryResult<std::vector<InventoryPredictionSnapshot>> read_snapshots_for_review(const fs::path& folder) {
  auto files = prediction_snapshot_files(folder);
  if (!files) return std::unexpected(files.error());
  std::vector<SnapshotRead> reads;
  read_side_by_side(folder, *files, reads);
  return listing_of(std::move(reads));
}

ReviewSnapshotPrefetch::ReviewSnapshotPrefetch(fs::path folder, std::size_t readers, std::function<void()> read)
    : folder_(std::move(folder)) {
  worker_ = std::jthread([this, readers, read = std::move(read)] {
    // Reading ahead yields to the work of the moment, on every reader thread.
    lower_thread_priority();
    if (auto files = prediction_snapshot_files(folder_)) {
      for (const auto& path : *files) stamps_.push_back(file_stamp(path));
      files_ = std::move(*files);
      read_side_by_side(folder_, files_, reads_, readers, &stop_);
    }
    if (read) read();
  });
}

ReviewSnapshotPrefetch::~ReviewSnapshotPrefetch() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

InventoryResult<std::vector<InventoryPredictionSnapshot>> ReviewSnapshotPrefetch::finish() {
  if (worker_.joinable()) worker_.join();
  auto files = prediction_snapshot_files(folder_);
  if (!files) return std::unexpected(files.error());
  // A file read ahead counts when it read well under its own id and has not
  // changed since; everything else is read now.
  std::map<fs::path, std::size_t> ahead;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const auto& read = reads_[i];
    if (read && *read && stamps_[i] && files_[i].stem() == (*read)->id) ahead.emplace(files_[i], i);
  }
  std::vector<SnapshotRead> reads(files->size());
  std::vector<fs::path> unread;
  std::vector<std::size_t> unread_at;
  for (std::size_t k = 0; k < files->size(); ++k) {
    const fs::path& path = (*files)[k];
    auto found = ahead.find(path);
    if (found != ahead.end() && file_stamp(path) == stamps_[found->second]) {
      reads[k] = std::move(reads_[found->second]);
    } else {
      unread.push_back(path);
      unread_at.push_back(k);
    }
  }
  std::vector<SnapshotRead> late;
  read_side_by_side(folder_, unread, late);
  for (std::size_t j = 0; j < unread.size(); ++j) reads[unread_at[j]] = std::move(late[j]);
  reads_.clear();
  return listing_of(std::move(reads));
}
}  // namespace tavrel::forecast_review
