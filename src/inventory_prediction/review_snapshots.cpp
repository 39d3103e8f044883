#include "inventory_prediction/review_snapshots.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "inventory_prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"

namespace tavrel {

namespace {

// A snapshot's processed events as the review reads them: every event is
// read as strictly as a reuse would read it, into one scratch record, and
// only counted.
struct CheckedEvents {
  std::uint64_t count = 0;
};

// A stored snapshot with its events checked, not kept: the snapshot's own
// fields through a visitor that swaps the events for the check.
struct SnapshotForReview {
  InventoryPredictionSnapshot snapshot;
  CheckedEvents events;
};

template <class V>
class EventCheckingVisitor {
 public:
  EventCheckingVisitor(V& inner, CheckedEvents& events) : inner_(inner), events_(events) {}

  template <class T>
  void required(std::string_view name, T& field) {
    inner_.required(name, field);
  }
  template <class T>
  void optional(std::string_view name, std::optional<T>& field) {
    inner_.optional(name, field);
  }
  template <class T>
  void defaulted(std::string_view name, T& field) {
    if constexpr (std::same_as<T, std::vector<StoredInventoryEvent>>) {
      inner_.defaulted(name, events_);
    } else {
      inner_.defaulted(name, field);
    }
  }
  template <class T>
  void optional_listed(std::string_view name, std::optional<T>& field) {
    inner_.optional_listed(name, field);
  }

 private:
  V& inner_;
  CheckedEvents& events_;
};

template <class V>
void visit_json_fields(V& v, SnapshotForReview& r) {
  EventCheckingVisitor<V> checking(v, r.events);
  visit_json_fields(checking, r.snapshot);
}

}  // namespace

template <>
bool read_stream_value<CheckedEvents>(JsonCursor& c, CheckedEvents& out) {
  if (c.peek() != '[') {
    return c.fail(std::string("invalid type: ") + std::string(c.describe_next()) + ", expected a sequence");
  }
  c.begin_array();
  out.count = 0;
  // Reused: a record's reading checks which of its fields it met itself, so
  // what the last event left behind never decides for the next one.
  StoredInventoryEvent scratch;
  bool first = true;
  while (c.next_element(first)) {
    if (!read_stream_value(c, scratch)) return false;
    ++out.count;
  }
  return !c.failed();
}

}  // namespace tavrel

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

// Snapshot files read at once: each reader holds the text of one, tens of
// megabytes after a year. Fewer read ahead, beside other work that needs
// memory of its own.
constexpr std::size_t kReviewReaders = 4;
constexpr std::size_t kReadersAhead = 2;

constexpr std::string_view kSnapshotsUnreadable = "保存済み予測データを読み取れませんでした。";
constexpr std::string_view kSnapshotUnparsable = "保存済み予測データを解析できませんでした。";

// One snapshot file as the store reads it, without its events; `buffer`
// holds its text, and its memory serves the next file.
InventoryResult<InventoryPredictionSnapshot> read_snapshot_for_review(const fs::path& folder, const fs::path& path,
                                                                      std::string& buffer) {
  if (!read_file_into(path, buffer)) return inventory_error(InventoryErrorCode::read_failed, kSnapshotsUnreadable);
  auto read = read_stream_document<SnapshotForReview>(buffer);
  if (!read) return inventory_error(InventoryErrorCode::parse_failed, kSnapshotUnparsable);
  // A file whose stored id names another file is read the way a lookup by
  // that id reads it (a copy made by hand: rare, read whole).
  if (path.stem() != read->snapshot.id) {
    auto named = read_prediction_snapshot(folder, read->snapshot.id);
    if (!named) return std::unexpected(named.error());
    named->processed_events = {};
    return std::move(*named);
  }
  return std::move(read->snapshot);
}

using SnapshotRead = std::optional<InventoryResult<InventoryPredictionSnapshot>>;

// The snapshot files of the folder by name, as the store lists them; none
// when there is no folder.
InventoryResult<std::vector<fs::path>> snapshot_files(const fs::path& folder) {
  std::vector<fs::path> entries;
  if (!path_exists(folder)) return entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return inventory_error(InventoryErrorCode::read_failed, kSnapshotsUnreadable);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return inventory_error(InventoryErrorCode::read_failed, kSnapshotsUnreadable);
    entries.push_back(it->path());
  }
  if (ec) return inventory_error(InventoryErrorCode::read_failed, kSnapshotsUnreadable);
  std::sort(entries.begin(), entries.end());
  std::erase_if(entries, [](const fs::path& path) {
    const auto name = path.filename();
    return path.extension() != ".json" || name == kForecastCorrectionsFileName || name == kSeasonalCorrectionsFileName;
  });
  return entries;
}

// Reads the files side by side, a few at a time, since a year of them is
// gigabytes of JSON; each result keeps its file's place. A set `stop` ends
// the reading early, leaving the rest unread.
void read_side_by_side(const fs::path& folder, const std::vector<fs::path>& files, std::vector<SnapshotRead>& out,
                       std::size_t readers = kReviewReaders, const std::atomic<bool>* stop = nullptr) {
  out.assign(files.size(), std::nullopt);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::string buffer;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (stop && stop->load()) return;
      out[i] = read_snapshot_for_review(folder, files[i], buffer);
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
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const auto& a, const auto& b) { return a.generated_at > b.generated_at; });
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
  auto files = snapshot_files(folder);
  if (!files) return std::unexpected(files.error());
  std::vector<SnapshotRead> reads;
  read_side_by_side(folder, *files, reads);
  return listing_of(std::move(reads));
}

ReviewSnapshotPrefetch::ReviewSnapshotPrefetch(fs::path folder) : folder_(std::move(folder)) {
  worker_ = std::jthread([this] {
    auto files = snapshot_files(folder_);
    if (!files) return;
    for (const auto& path : *files) stamps_.push_back(file_stamp(path));
    files_ = std::move(*files);
    read_side_by_side(folder_, files_, reads_, kReadersAhead, &stop_);
  });
}

ReviewSnapshotPrefetch::~ReviewSnapshotPrefetch() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

InventoryResult<std::vector<InventoryPredictionSnapshot>> ReviewSnapshotPrefetch::finish() {
  if (worker_.joinable()) worker_.join();
  auto files = snapshot_files(folder_);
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
