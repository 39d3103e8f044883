#include "ondemand_records.hpp"

#include "ondemand_reader.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"

namespace tavrel::ondemand_trial {

namespace {

#define TAVREL_STRINGIFY2(x) #x
#define TAVREL_STRINGIFY(x) TAVREL_STRINGIFY2(x)

// The file's text with simdjson's padding after it, read by the same rules
// as the stored-file reader reads (no link in its place, a regular file
// within the limit).
TrialResult<simdjson::padded_string> load(const std::filesystem::path& path) {
  auto file = ReadableFile::open(path, file_limits::stored_record);
  if (!file) return std::unexpected(std::string("the file cannot be opened"));
  const std::size_t size = static_cast<std::size_t>(file->size());
  simdjson::padded_string text(size);
  std::size_t filled = 0;
  while (filled < size) {
    auto got = file->read_some(text.data() + filled, size - filled);
    if (!got) return std::unexpected(std::string("the file cannot be read"));
    if (*got == 0) break;
    filled += *got;
  }
  if (filled != size) return std::unexpected(std::string("the file changed while it was read"));
  return text;
}

template <class T>
TrialResult<T> read_file(const std::filesystem::path& path, ListsToCount* counted) {
  auto text = load(path);
  if (!text) return std::unexpected(text.error());
  od::parser parser;
  CountedKeys keys;
  if (counted != nullptr) keys = CountedKeys{counted->keys};
  auto record = read_document<T>(parser, *text, counted != nullptr ? &keys : nullptr);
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

std::string kernels() {
  return "first pass " + simdjson::get_active_implementation()->name() + ", walk compiled for " +
         TAVREL_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION);
}

}  // namespace tavrel::ondemand_trial
