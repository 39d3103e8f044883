// The two largest stored records read by the On-Demand trial reader, from a
// file or from text, in one translation unit that CMake compiles for the
// instruction set under measurement.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "prediction/snapshot_records.hpp"
#include "claims/claims_dataset.hpp"

namespace tavrel::ondemand_trial {

// The named lists of the root record are only checked and counted.
struct ListsToCount {
  std::vector<std::string_view> keys;
  std::vector<std::size_t> counts;
};

template <class T>
using TrialResult = std::expected<T, std::string>;

// Whether the file readings below keep their text buffer and parser for the
// next reading (off: each reading starts afresh, as a command's would).
void keep_buffers(bool on);

TrialResult<InventoryPredictionSnapshot> read_snapshot_file(const std::filesystem::path& path,
                                                            ListsToCount* counted = nullptr);
TrialResult<ReceiptDataset> read_dataset_file(const std::filesystem::path& path, ListsToCount* counted = nullptr);
TrialResult<InventoryPredictionSnapshot> read_snapshot_text(std::string_view text);
TrialResult<ReceiptDataset> read_dataset_text(std::string_view text);

// Where the last reading from a file spent its time: reading the file into
// memory, simdjson's first pass (the index of the text's structure), and the
// walk of the text into the records.
struct TrialSplit {
  double load = 0;
  double index = 0;
  double walk = 0;
};
const TrialSplit& last_split();

// Which simdjson kernels did the work: the runtime-chosen one (the first
// pass over the text) and the one compiled into this unit (the walk).
std::string kernels();

}  // namespace tavrel::ondemand_trial
