// The store index's entries, read back from disk in place of a stored file:
// the first byte picks the store (claims datasets, read whole and listed;
// prediction snapshots, listed without their events; weekly runs, their
// earlier order candidates), the rest is the entry's payload, recorded for
// an unchanged stored file behind a valid checksum as only a fault of this
// program or a hand on the disk would leave it. With the first byte 3 the
// input is the entry file itself, header and checksum included.
//
// FUZZ_ENTRY_SEEDS=DIR writes the entries the stores make of the seed files
// there, as inputs of this target, and ends.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz_input.hpp"
#include "inventory_prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "platform/store_index.hpp"
#include "receipt/dataset_storage.hpp"
#include "weekly_cockpit/earlier_runs.hpp"

namespace {

namespace fs = std::filesystem;

// The stores' own entry kinds and layout versions; Initialize checks that
// the stores still write entries under them.
struct Store {
  const char* seed;    // the stored file, from fuzz/seeds
  const char* stored;  // where it lies in the scratch folder
  std::string_view kind;
  std::uint32_t version;
};
constexpr Store kStores[] = {
    {"receipt_dataset_record/dataset.json", "receipt_datasets/receipt_dataset_20250101000000000.json",
     "receipt-dataset", 2},
    {"prediction_snapshot_record/snapshot.json",
     "inventory_predictions/inventory_prediction_20250101000000000.json", "prediction-snapshot-header", 2},
    {"weekly_run_record/weekly_run.json", "weekly_cockpit/weekly_cockpit_20250101000000000.json",
     "weekly-run-order-candidates", 2},
};

fs::path stored_path(const Store& store) { return tavrel::fuzz::scratch_folder() / store.stored; }

tavrel::StoreIndex index_of(const Store& store) {
  return tavrel::StoreIndex(stored_path(store).parent_path(), store.kind, store.version);
}

void read_through(std::size_t which) {
  const fs::path path = stored_path(kStores[which]);
  switch (which) {
    case 0:
      (void)tavrel::read_dataset_file(path);
      (void)tavrel::list_receipt_datasets(path.parent_path());
      break;
    case 1:
      (void)tavrel::read_listed_prediction_snapshot(path.parent_path(), path, false);
      break;
    default:
      (void)tavrel::earlier_order_candidates(path.parent_path());
  }
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* seeds_out = std::getenv("FUZZ_ENTRY_SEEDS");
  for (std::size_t which = 0; which < std::size(kStores); ++which) {
    const Store& store = kStores[which];
    const std::string text = file_text(fs::path(TAVREL_FUZZ_SOURCE_DIR) / "seeds" / store.seed);
    (void)tavrel::fuzz::input_file(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), store.stored);
    read_through(which);
    const auto identity = tavrel::stored_file_identity(stored_path(store));
    const auto entry = identity ? index_of(store).find(stored_path(store), *identity) : std::nullopt;
    if (!entry) {
      std::fprintf(stderr, "the store of %s keeps no entry of kind %.*s version %u: update this target\n",
                   store.seed, static_cast<int>(store.kind.size()), store.kind.data(), store.version);
      std::abort();
    }
    if (seeds_out) {
      std::ofstream out(fs::path(seeds_out) / (std::to_string(which) + "_" + fs::path(store.seed).stem().string()),
                        std::ios::binary);
      out.put(static_cast<char>(which));
      out << *entry;
      if (which == 0) {
        std::ofstream file(fs::path(seeds_out) / "3_dataset_entry_file", std::ios::binary);
        file.put(3);
        file << file_text(index_of(store).folder() / (stored_path(store).filename().string() + ".idx"));
      }
    }
  }
  if (seeds_out) std::exit(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view payload = tavrel::fuzz::text_of(data + 1, size - 1);
  if (data[0] == 3) {
    // The entry file of the claims dataset as it lies on disk.
    const Store& store = kStores[0];
    const fs::path entry = index_of(store).folder() / (stored_path(store).filename().string() + ".idx");
    (void)tavrel::fuzz::input_file(data + 1, size - 1, fs::relative(entry, tavrel::fuzz::scratch_folder()).string());
    read_through(0);
    return 0;
  }
  const std::size_t which = data[0] % std::size(kStores);
  const Store& store = kStores[which];
  const auto identity = tavrel::stored_file_identity(stored_path(store));
  if (!identity) std::abort();
  index_of(store).record(stored_path(store), *identity, payload);
  read_through(which);
  return 0;
}
