// The store index's entries, read back from disk in place of a stored file.
// The stores read their seed files once and make their entries: claims
// datasets (read whole, listed, their seasonality shares, their dead-stock
// values and the merge of their events), prediction snapshots (listed
// without their events, and as the forecast review reads them) and weekly
// runs (their earlier order candidates). The first byte picks one of those
// entries. Below 128 the rest is the entry's payload, recorded for the
// unchanged stored files behind a valid checksum, as only a fault of this
// program or a hand on the disk would leave it; from 128 on the rest is the
// entry file itself, header and checksum included. Whatever an entry holds,
// the merged events the prediction reads must lie within their datasets.
//
// FUZZ_ENTRY_SEEDS=DIR writes the entries the stores make of the seed files
// there, as inputs of this target, and ends.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include "fuzz_input.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/dead_stock_values.hpp"
#include "forecast_review/review_snapshots.hpp"
#include "platform/store_index.hpp"
#include "prediction/snapshot_store.hpp"
#include "seasonality/seasonality_shares.hpp"
#include "weekly/earlier_runs.hpp"
#include "weekly/weekly_saved_datasets.hpp"

namespace {

namespace fs = std::filesystem;

struct Store {
  const char* seed;    // the stored file, from fuzz/seeds
  const char* stored;  // where it lies in the scratch folder
};
// In the application's data folder (the dead-stock values find their
// dataset there).
constexpr std::string_view kDatasetId = "receipt_dataset_20250101000000000";
constexpr Store kStores[] = {
    {"receipt_dataset_record/dataset.json", "tavrelorrin/receipt_datasets/receipt_dataset_20250101000000000.json"},
    {"prediction_snapshot_record/snapshot.json",
     "tavrelorrin/inventory_predictions/inventory_prediction_20250101000000000.json"},
    {"weekly_run_record/weekly_run.json", "tavrelorrin/weekly_cockpit/weekly_cockpit_20250101000000000.json"},
};

fs::path stored_path(const Store& store) { return tavrel::fuzz::scratch_folder() / store.stored; }

// What the prediction reads of the datasets' merged events: every event
// within its dataset, or a failure.
void read_merged_events(const fs::path& folder) {
  auto saved = tavrel::WeeklySavedDatasets::read(folder);
  if (!saved) return;
  tavrel::WholeDatasets wholes;
  const auto kept = saved->merged_event_columns(wholes);
  const auto merged = saved->for_prediction(kept ? &*kept : nullptr, wholes);
  if (!merged) return;
  const tavrel::StoredEventColumns& columns = *merged->columns;
  (void)columns.quality.tally();
  std::vector<std::optional<std::size_t>> sizes(columns.datasets.size());
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    if (auto events = merged->events_of(d)) sizes[d] = (*events)->size();
  }
  for (std::size_t row = 0; row < columns.size(); ++row) {
    const auto& size = sizes[columns.source_dataset[row]];
    if (size && columns.source_position[row] >= *size) {
      std::fprintf(stderr, "merged event %zu lies beyond its dataset's %zu events\n", row, *size);
      std::abort();
    }
  }
}

// Reads the stored file of store `which` as the readers of the entry `part`
// (the entry's folder, or its extension for an entry of several files) do;
// every reader when `part` is empty.
void read_through(std::size_t which, std::string_view part = {}) {
  using namespace tavrel;
  const fs::path path = stored_path(kStores[which]);
  auto reads = [&](std::string_view name) { return part.empty() || part == name; };
  switch (which) {
    case 0: {
      const auto identity = stored_file_identity(path);
      if (reads("receipt_datasets") || reads("heads")) {
        (void)list_receipt_datasets(path.parent_path());
        (void)read_dataset_file(path);
      }
      if (reads("seasonality")) {
        if (part.empty()) {
          if (auto dataset = read_dataset_file(path)) {
            (void)seasonality::dataset_file_share(path, identity, dataset->inventory_events);
          }
        }
        (void)seasonality::kept_dataset_file_share(path, identity);
        (void)seasonality::kept_dataset_file_share(path, identity,
                                                   seasonality::analysis_months(std::chrono::year{2024} / 7 / 1));
      }
      if (reads("dead-stock")) (void)read_dead_stock_values(std::string(kDatasetId));
      if (reads(kDerivedEntryExtension)) read_merged_events(path.parent_path());
      break;
    }
    case 1:
      if (reads("inventory_predictions")) (void)read_listed_prediction_snapshot(path.parent_path(), path, false);
      if (reads("review") || reads("review-rows")) {
        if (auto review = forecast_review::ReviewSnapshots::read(path.parent_path())) {
          for (std::size_t i = 0; i < review->heads().size(); ++i) (void)review->rows_of(i);
          (void)review->whole();
        }
      }
      break;
    default:
      (void)earlier_order_candidates(path.parent_path());
  }
}

// The part of an entry file, as read_through takes it.
std::string part_of(const fs::path& entry) {
  if (entry.extension() == tavrel::kDerivedEntryExtension) return std::string(tavrel::kDerivedEntryExtension);
  return entry.parent_path().filename().string();
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An entry file as the index writes it: magic (8 bytes), the kind's length
// (1) and the kind, then the version and the stored file's identity (six
// 8-byte numbers) make its head; an entry made of several files goes on
// with their count (8) and each one's name (its length, 8, and the name)
// and identity (five 8-byte numbers). The payload's length (8), the
// payload and a CRC-32 of all before it (4) follow.
struct Entry {
  std::size_t store;
  fs::path file;
  std::string part;
  std::string head;
  std::string payload;
};

std::optional<Entry> entry_of(std::size_t store, const fs::path& file) {
  const std::string bytes = file_text(file);
  if (bytes.size() < 9) return std::nullopt;
  std::size_t head = 9 + static_cast<unsigned char>(bytes[8]) + 48;
  auto number_at = [&](std::size_t at) {
    std::uint64_t n = 0;
    if (at + 8 <= bytes.size()) std::memcpy(&n, bytes.data() + at, 8);
    return n;
  };
  if (file.extension() == tavrel::kDerivedEntryExtension) {
    const std::uint64_t sources = number_at(head);
    head += 8;
    for (std::uint64_t k = 0; k < sources && head < bytes.size(); ++k) head += 8 + number_at(head) + 40;
  }
  if (bytes.size() < head + 12) return std::nullopt;
  std::uint64_t length = 0;
  std::memcpy(&length, bytes.data() + head, sizeof length);
  if (length != bytes.size() - head - 12) return std::nullopt;
  return Entry{store, file, part_of(file), bytes.substr(0, head), bytes.substr(head + 8, length)};
}

std::string entry_file(const Entry& entry, std::string_view payload) {
  std::string bytes = entry.head;
  const std::uint64_t length = payload.size();
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  bytes.append(payload);
  const auto crc = static_cast<std::uint32_t>(
      ::crc32_z(::crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  bytes.append(reinterpret_cast<const char*>(&crc), sizeof crc);
  return bytes;
}

void put_file(const fs::path& path, std::string_view bytes) {
  (void)tavrel::fuzz::input_file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 fs::relative(path, tavrel::fuzz::scratch_folder()).string());
}

std::vector<Entry> entries;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::setenv("XDG_DATA_HOME", tavrel::fuzz::scratch_folder().c_str(), 1) != 0) std::abort();
  for (std::size_t which = 0; which < std::size(kStores); ++which) {
    const Store& store = kStores[which];
    put_file(stored_path(store), file_text(fs::path(TAVREL_FUZZ_SOURCE_DIR) / "seeds" / store.seed));
    read_through(which);
    const fs::path root = tavrel::store_index_root(stored_path(store).parent_path());
    const std::string name = stored_path(store).filename().string() + ".idx";
    std::error_code ec;
    bool found = false;
    for (const auto& item : fs::recursive_directory_iterator(root, ec)) {
      if (item.path().filename() != name && item.path().extension() != tavrel::kDerivedEntryExtension) continue;
      if (which != 0 && item.path().extension() == tavrel::kDerivedEntryExtension) continue;
      auto entry = entry_of(which, item.path());
      if (!entry) {
        std::fprintf(stderr, "%s: not an entry as this target knows them: update it\n", item.path().c_str());
        std::abort();
      }
      entries.push_back(std::move(*entry));
      found = true;
    }
    if (!found) {
      std::fprintf(stderr, "the store of %s keeps no entry: update this target\n", store.seed);
      std::abort();
    }
  }
  // In one order wherever the folders list their files, so that an input
  // picks the same entry on every machine.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.store, a.file) < std::tie(b.store, b.file); });
  if (const char* out = std::getenv("FUZZ_ENTRY_SEEDS")) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const std::string stem = std::to_string(k) + "_" + fs::path(kStores[entries[k].store].seed).stem().string();
      std::ofstream(fs::path(out) / (stem + "_payload"), std::ios::binary)
          << static_cast<char>(k) << entries[k].payload;
      std::ofstream(fs::path(out) / (stem + "_file"), std::ios::binary)
          << static_cast<char>(128 + k) << entry_file(entries[k], entries[k].payload);
    }
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Entry& entry = entries[data[0] % entries.size()];
  const std::string_view rest = tavrel::fuzz::text_of(data + 1, size - 1);
  put_file(entry.file, data[0] < 128 ? entry_file(entry, rest) : std::string(rest));
  read_through(entry.store, entry.part);
  return 0;
}
