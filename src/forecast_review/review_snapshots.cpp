#include "forecast_review/review_snapshots.hpp"

#include <optional>

#include "prediction/snapshot_store.hpp"
#include "platform/binary_records.hpp"
#include "platform/store_index.hpp"

#include <algorithm>

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

using SnapshotRead = Result<InventoryPredictionSnapshot>;

SnapshotRead read_snapshot(const fs::path& folder, const fs::path& file) {
  return read_listed_prediction_snapshot(folder, file, false);
}

// The listing of the reads: the first failure in folder order, as in a
// reading one after another, else every snapshot newest generatedAt first.
Result<std::vector<InventoryPredictionSnapshot>> listing_of(std::vector<SnapshotRead> reads) {
  std::vector<InventoryPredictionSnapshot> snapshots;
  snapshots.reserve(reads.size());
  for (auto& snapshot : reads) snapshots.push_back(TRY(std::move(snapshot)));
  sort_newest_first(snapshots);
  return snapshots;
}

}  // namespace

Result<std::vector<InventoryPredictionSnapshot>> read_snapshots_for_review(const fs::path& folder) {
  auto files = TRY(prediction_snapshot_files(folder));
  std::vector<SnapshotRead> read;
  read.reserve(files.size());
  for (const auto& file : files) {
    read.push_back(read_snapshot(folder, file));
    // The first failure in folder order is the answer.
    if (!read.back()) break;
  }
  prune_snapshot_index(folder);
  return listing_of(std::move(read));
}

}  // namespace tavrel::forecast_review

namespace tavrel::forecast_review {

namespace {

namespace fs = std::filesystem;

// A snapshot file's entries for the review, in two facets of the snapshot
// folder's index: its own values, read for every snapshot, and its rows,
// read only for the periods a caller needs.
constexpr std::string_view kHeadIndex = "forecast-review-snapshot";
constexpr std::string_view kRowsIndex = "forecast-review-rows";
constexpr std::uint32_t kReviewIndexVersion = 1;
constexpr std::string_view kHeadFacet = "review";
constexpr std::string_view kRowsFacet = "review-rows";

StoreIndex head_index(const fs::path& folder) { return StoreIndex(folder, kHeadIndex, kReviewIndexVersion, kHeadFacet); }
StoreIndex rows_index(const fs::path& folder) { return StoreIndex(folder, kRowsIndex, kReviewIndexVersion, kRowsFacet); }

std::string head_entry(const InventoryPredictionSnapshot& s) {
  BinaryWriter w;
  w.text(s.id);
  w.text(s.generated_at);
  w.text(s.prediction_start_date);
  w.text(s.prediction_end_date);
  w.raw(s.safety_factors.high);
  w.raw(s.safety_factors.medium);
  w.raw(s.safety_factors.low);
  return w.finish();
}

std::optional<InventoryPredictionSnapshot> head_of_entry(std::string_view entry) {
  BinaryReader r(entry);
  InventoryPredictionSnapshot s;
  if (!r.text(s.id) || !r.text(s.generated_at) || !r.text(s.prediction_start_date) ||
      !r.text(s.prediction_end_date) || !r.raw(s.safety_factors.high) || !r.raw(s.safety_factors.medium) ||
      !r.raw(s.safety_factors.low) || !r.at_end()) {
    return std::nullopt;
  }
  return s;
}

// Of each row the values that a review row copies or matches events by.
std::string rows_entry(const std::vector<InventoryPredictionRow>& rows) {
  BinaryWriter w;
  w.raw(static_cast<std::uint64_t>(rows.size()));
  for (const auto& row : rows) {
    write_binary(w, row.drug_code);
    write_binary(w, row.yj_codes);
    write_binary(w, row.drug_name);
    write_binary(w, row.unit);
    w.raw(row.predicted_demand_quantity);
    w.raw(row.minimum_stock_quantity);
    write_binary(w, row.confidence);
  }
  return w.finish();
}

std::optional<std::vector<InventoryPredictionRow>> rows_of_entry(std::string_view entry) {
  BinaryReader r(entry);
  std::uint64_t count = 0;
  if (!r.raw(count) || !r.plausible_count(count)) return std::nullopt;
  std::vector<InventoryPredictionRow> rows(count);
  for (auto& row : rows) {
    if (!read_binary(r, row.drug_code) || !read_binary(r, row.yj_codes) || !read_binary(r, row.drug_name) ||
        !read_binary(r, row.unit) || !r.raw(row.predicted_demand_quantity) || !r.raw(row.minimum_stock_quantity) ||
        !read_binary(r, row.confidence)) {
      return std::nullopt;
    }
  }
  if (!r.at_end()) return std::nullopt;
  return rows;
}

// The snapshot as the review reads it, from the file (or the header entry
// the snapshot store keeps of it); its entries are kept when the file holds
// the snapshot of its name and did not change while it was read.
Result<InventoryPredictionSnapshot> read_for_review(const fs::path& folder, const fs::path& file,
                                                             const std::optional<FileIdentity>& before) {
  auto snapshot = read_listed_prediction_snapshot(folder, file, false);
  if (!snapshot) return snapshot;
  InventoryPredictionSnapshot reviewed;
  reviewed.id = snapshot->id;
  reviewed.generated_at = snapshot->generated_at;
  reviewed.prediction_start_date = snapshot->prediction_start_date;
  reviewed.prediction_end_date = snapshot->prediction_end_date;
  reviewed.safety_factors = snapshot->safety_factors;
  reviewed.rows = std::move(snapshot->rows);
  if (before && reviewed.id == file.stem().native() && stored_file_identity(file) == before) {
    head_index(folder).record(file, *before, head_entry(reviewed));
    rows_index(folder).record(file, *before, rows_entry(reviewed.rows));
  }
  return reviewed;
}

}  // namespace

Result<ReviewSnapshots> ReviewSnapshots::read(const fs::path& folder) {
  auto files = TRY(prediction_snapshot_files(folder));
  const StoreIndex heads = head_index(folder);
  std::vector<InventoryPredictionSnapshot> read;
  std::vector<std::optional<std::vector<InventoryPredictionRow>>> rows;
  read.reserve(files.size());
  rows.reserve(files.size());
  for (const auto& file : files) {
    const auto identity = stored_file_identity(file);
    std::optional<InventoryPredictionSnapshot> head;
    if (identity) {
      if (auto entry = heads.find(file, *identity)) head = head_of_entry(*entry);
    }
    if (head) {
      read.push_back(std::move(*head));
      rows.emplace_back();
      continue;
    }
    // The first failure in folder order is the answer.
    auto snapshot = TRY(read_for_review(folder, file, identity));
    rows.push_back(std::move(snapshot.rows));
    snapshot.rows = {};
    read.push_back(std::move(snapshot));
  }
  prune_snapshot_index(folder);
  heads.prune();
  rows_index(folder).prune();
  // Newest first as the listing sorts them, the files and rows along.
  std::vector<std::size_t> order(read.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return read[a].generated_at > read[b].generated_at; });
  ReviewSnapshots out;
  out.folder_ = folder;
  for (std::size_t i : order) {
    out.heads_.push_back(std::move(read[i]));
    out.files_.push_back((files)[i]);
    out.rows_.push_back(std::move(rows[i]));
  }
  return out;
}

Result<std::vector<InventoryPredictionRow>> ReviewSnapshots::rows_of(std::size_t i) const {
  if (rows_[i]) return *rows_[i];
  const fs::path& file = files_[i];
  const auto identity = stored_file_identity(file);
  if (identity) {
    if (auto entry = rows_index(folder_).find(file, *identity)) {
      if (auto rows = rows_of_entry(*entry)) return std::move(*rows);
    }
  }
  auto snapshot = TRY(read_for_review(folder_, file, identity));
  return std::move(snapshot.rows);
}

Result<std::vector<InventoryPredictionSnapshot>> ReviewSnapshots::whole() const {
  std::vector<InventoryPredictionSnapshot> snapshots = heads_;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    auto rows = TRY(rows_of(i));
    snapshots[i].rows = std::move(rows);
  }
  return snapshots;
}

}  // namespace tavrel::forecast_review
