// The store index's entries, read back from disk in place of a stored file.
// The stores read their seed files once and make their entries (claims
// datasets, read whole and listed; prediction snapshots, listed without their
// events; weekly runs, their earlier order candidates); the first byte picks
// one of those entries. Below 128 the rest is the entry's payload, recorded
// for the unchanged stored file behind a valid checksum, as only a fault of
// this program or a hand on the disk would leave it; from 128 on the rest is
// the entry file itself, header and checksum included.
//
// FUZZ_ENTRY_SEEDS=DIR writes the entries the stores make of the seed files
// there, as inputs of this target, and ends.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_input.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/store_index.hpp"
#include "claims/dataset_storage.hpp"
#include "weekly/earlier_runs.hpp"

namespace {

namespace fs = std::filesystem;

struct Store {
  const char* seed;    // the stored file, from fuzz/seeds
  const char* stored;  // where it lies in the scratch folder
};
constexpr Store kStores[] = {
    {"receipt_dataset_record/dataset.json", "receipt_datasets/receipt_dataset_20250101000000000.json"},
    {"prediction_snapshot_record/snapshot.json", "inventory_predictions/inventory_prediction_20250101000000000.json"},
    {"weekly_run_record/weekly_run.json", "weekly_cockpit/weekly_cockpit_20250101000000000.json"},
};

fs::path stored_path(const Store& store) { return tavrel::fuzz::scratch_folder() / store.stored; }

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

// An entry file as the index writes it: magic (8 bytes), the kind's length
// (1) and the kind, then the version and the stored file's identity (six
// 8-byte numbers) make its head; the payload's length (8), the payload and
// a CRC-32 of all before it (4) follow.
struct Entry {
  std::size_t store;
  fs::path file;
  std::string head;
  std::string payload;
};

std::optional<Entry> entry_of(std::size_t store, const fs::path& file) {
  const std::string bytes = file_text(file);
  if (bytes.size() < 9) return std::nullopt;
  const std::size_t head = 9 + static_cast<unsigned char>(bytes[8]) + 48;
  if (bytes.size() < head + 12) return std::nullopt;
  std::uint64_t length = 0;
  std::memcpy(&length, bytes.data() + head, sizeof length);
  if (length != bytes.size() - head - 12) return std::nullopt;
  return Entry{store, file, bytes.substr(0, head), bytes.substr(head + 8, length)};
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
  for (std::size_t which = 0; which < std::size(kStores); ++which) {
    const Store& store = kStores[which];
    put_file(stored_path(store), file_text(fs::path(TAVREL_FUZZ_SOURCE_DIR) / "seeds" / store.seed));
    read_through(which);
    const fs::path root = tavrel::store_index_root(stored_path(store).parent_path());
    const std::string name = stored_path(store).filename().string() + ".idx";
    std::error_code ec;
    bool found = false;
    for (const auto& item : fs::recursive_directory_iterator(root, ec)) {
      if (item.path().filename() != name) continue;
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
  read_through(entry.store);
  return 0;
}
