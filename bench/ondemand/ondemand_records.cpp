#include "ondemand_records.hpp"

#include <chrono>

#include "ondemand_reader.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"

namespace tavrel::ondemand_trial {

namespace {

TrialSplit split;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#define TAVREL_STRINGIFY2(x) #x
#define TAVREL_STRINGIFY(x) TAVREL_STRINGIFY2(x)

// With kept buffers, the text's buffer and the parser (its index of the
// text) are kept from one reading to the next, as a long-lived reader would.
bool keep = false;
simdjson::padded_string kept_text;
od::parser kept_parser;

// The file's text with simdjson's padding after it, read by the same rules
// as the stored-file reader reads (no link in its place, a regular file
// within the limit), into `buffer` when it is large enough.
TrialResult<simdjson::padded_string_view> load(const std::filesystem::path& path, simdjson::padded_string& buffer) {
  auto file = ReadableFile::open(path, file_limits::stored_record);
  if (!file) return std::unexpected(std::string("the file cannot be opened"));
  const std::size_t size = static_cast<std::size_t>(file->size());
  if (buffer.size() < size) buffer = simdjson::padded_string(size);
  std::size_t filled = 0;
  while (filled < size) {
    auto got = file->read_some(buffer.data() + filled, size - filled);
    if (!got) return std::unexpected(std::string("the file cannot be read"));
    if (*got == 0) break;
    filled += *got;
  }
  if (filled != size) return std::unexpected(std::string("the file changed while it was read"));
  return simdjson::padded_string_view(buffer.data(), size, buffer.size() + simdjson::SIMDJSON_PADDING);
}

template <class T>
TrialResult<T> read_file(const std::filesystem::path& path, ListsToCount* counted) {
  auto start = std::chrono::steady_clock::now();
  simdjson::padded_string own_text;
  auto text = load(path, keep ? kept_text : own_text);
  if (!text) return std::unexpected(text.error());
  split.load = seconds_since(start);
  od::parser own_parser;
  CountedKeys keys;
  if (counted != nullptr) keys = CountedKeys{counted->keys};
  start = std::chrono::steady_clock::now();
  auto record = read_document<T>(keep ? kept_parser : own_parser, *text, counted != nullptr ? &keys : nullptr,
                                 &split.index);
  split.walk = seconds_since(start) - split.index;
  if (counted != nullptr) counted->counts = keys.counts;
  return record;
}

template <class T>
TrialResult<T> read_text(std::string_view text) {
  const simdjson::padded_string padded(text);
  od::parser parser;
  return read_document<T>(parser, padded);
}

}  // namespace

TrialResult<InventoryPredictionSnapshot> read_snapshot_file(const std::filesystem::path& path, ListsToCount* counted) {
  return read_file<InventoryPredictionSnapshot>(path, counted);
}
TrialResult<ReceiptDataset> read_dataset_file(const std::filesystem::path& path, ListsToCount* counted) {
  return read_file<ReceiptDataset>(path, counted);
}
TrialResult<InventoryPredictionSnapshot> read_snapshot_text(std::string_view text) {
  return read_text<InventoryPredictionSnapshot>(text);
}
TrialResult<ReceiptDataset> read_dataset_text(std::string_view text) { return read_text<ReceiptDataset>(text); }

const TrialSplit& last_split() { return split; }
void keep_buffers(bool on) { keep = on; }

std::string kernels() {
  return "first pass " + simdjson::get_active_implementation()->name() + ", walk compiled for " +
         TAVREL_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION);
}

}  // namespace tavrel::ondemand_trial
