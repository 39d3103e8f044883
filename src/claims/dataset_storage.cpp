#include "claims/dataset_storage.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "records/app_data.hpp"
#include "platform/clock.hpp"
#include "platform/binary_forms.hpp"
#include "platform/binary_records.hpp"
#include "platform/executor.hpp"
#include "platform/files.hpp"
#include "platform/json_file.hpp"
#include "platform/json_stream.hpp"
#include "platform/store_index.hpp"
#include "platform/store_lock.hpp"
#include "platform/paths.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidId = "保存済み加工データのIDが不正です。";
constexpr std::string_view kNotFound = "保存済み加工データが見つかりませんでした。";
constexpr std::string_view kReadFailed = "保存済み加工データを読み取れませんでした。";
constexpr std::string_view kParseFailed = "保存済み加工データを解析できませんでした。";
constexpr std::string_view kFolderFailed = "保存済み加工データのフォルダを作成できませんでした。";
constexpr std::string_view kSerializeFailed = "保存済み加工データを作成できませんでした。";
constexpr std::string_view kWriteFailed = "保存済み加工データを書き込めませんでした。";
constexpr std::string_view kNamesExhausted = "保存済み加工データのファイル名を作成できませんでした。";
constexpr std::string_view kDeleteFailed = "保存済み加工データを削除できませんでした。";

// A dataset file that cannot be read or parsed is named in the error, so
// that the user can find it (an emptied file after a power cut, say).
std::unexpected<Error> dataset_file_error(ErrorCode code, const fs::path& file) {
  return std::unexpected(code == ErrorCode::read_failed ? stored_file_error(ErrorCode::read_failed, kReadFailed, file)
                                                        : stored_file_error(ErrorCode::parse_failed, kParseFailed, file));
}

template <class T>
void stable_sort_by_generated_at(std::vector<T>& items, bool newest_first) {
  std::stable_sort(items.begin(), items.end(), [newest_first](const T& a, const T& b) {
    return newest_first ? b.generated_at < a.generated_at : a.generated_at < b.generated_at;
  });
}

}  // namespace

// Names whose extension is exactly "json".
Result<std::vector<fs::path>> dataset_files(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!path_exists(dir)) return files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ErrorCode::read_failed, kReadFailed);
    if (path_extension(it->path()) == "json") files.push_back(it->path());
  }
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  return files;
}

std::string file_stem_of(const fs::path& file) {
  std::string name = file.filename().string();
  return name.substr(0, name.size() - std::string_view(".json").size());
}

bool is_valid_record_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Result<fs::path> dataset_path(const fs::path& dir, std::string_view id) {
  if (!is_valid_record_id(id)) return fail(ErrorCode::unsafe_output_detected, kInvalidId);
  return dir / (std::string(id) + ".json");
}

namespace {

// What the index keeps of a dataset file: the outcome of its strict reading
// and the dataset in the compact form, its own values apart from its two
// lists, so that a listing reads no row and no event.
constexpr std::string_view kDatasetIndex = "receipt-dataset";
constexpr std::uint32_t kDatasetIndexVersion = 2;
constexpr std::uint8_t kParsed = 1;
constexpr std::uint8_t kUnparsable = 2;

// The same head alone, in an entry of its own, so that a listing does not
// read (and check) every dataset's lists: the first part of the whole entry,
// made from it.
constexpr std::string_view kDatasetHeadIndex = "receipt-dataset-head";
constexpr std::uint32_t kDatasetHeadIndexVersion = 1;
constexpr std::string_view kDatasetHeadFacet = "heads";

StoreIndex dataset_head_index(const fs::path& dir) {
  return StoreIndex(dir, kDatasetHeadIndex, kDatasetHeadIndexVersion, kDatasetHeadFacet);
}

// The head part of a whole entry (its size and the head); none when the
// entry is too short to hold one.
std::optional<std::string_view> head_of_entry(std::string_view entry) {
  std::uint64_t head_size = 0;
  if (entry.size() < sizeof head_size) return std::nullopt;
  std::memcpy(&head_size, entry.data(), sizeof head_size);
  if (head_size > entry.size() - sizeof head_size) return std::nullopt;
  return entry.substr(0, sizeof head_size + head_size);
}

struct IndexedDataset {
  ReceiptDataset dataset;  // with its lists only when asked for
  std::uint64_t adopted_row_count = 0;
  std::uint64_t event_count = 0;
};

std::string dataset_entry(const ReceiptDataset& dataset) {
  ReceiptDataset own;
  own.id = dataset.id;
  own.generated_at = dataset.generated_at;
  own.source = dataset.source;
  own.judgement_period = dataset.judgement_period;
  own.input_file_count = dataset.input_file_count;
  own.processed_file_count = dataset.processed_file_count;
  own.warning_count = dataset.warning_count;
  own.error_count = dataset.error_count;
  own.output_csv_file_name = dataset.output_csv_file_name;
  own.report_file_name = dataset.report_file_name;
  own.app_version = dataset.app_version;
  own.file_fingerprints = dataset.file_fingerprints;
  own.pharmacy_fingerprint = dataset.pharmacy_fingerprint;
  own.import_summary = dataset.import_summary;
  BinaryWriter w;
  w.raw(kParsed);
  w.raw(static_cast<std::uint64_t>(dataset.adopted_drug_rows.size()));
  w.raw(static_cast<std::uint64_t>(dataset.inventory_events.size()));
  write_binary(w, own);
  std::string head = w.finish();
  BinaryWriter lists;
  write_binary(lists, dataset.adopted_drug_rows);
  write_binary(lists, dataset.inventory_events);
  std::string out;
  const auto head_size = static_cast<std::uint64_t>(head.size());
  out.append(reinterpret_cast<const char*>(&head_size), sizeof head_size);
  out += head;
  out += lists.finish();
  return out;
}

// None when the entry is not what this version writes.
std::optional<Result<IndexedDataset>> read_dataset_entry(std::string_view entry, const fs::path& file,
                                                             bool with_lists) {
  std::uint64_t head_size = 0;
  if (entry.size() < sizeof head_size) return std::nullopt;
  std::memcpy(&head_size, entry.data(), sizeof head_size);
  entry.remove_prefix(sizeof head_size);
  if (head_size > entry.size()) return std::nullopt;
  BinaryReader head(entry.substr(0, head_size));
  std::uint8_t status = 0;
  if (!head.raw(status)) return std::nullopt;
  if (status == kUnparsable) {
    if (!head.at_end()) return std::nullopt;
    return dataset_file_error(ErrorCode::parse_failed, file);
  }
  IndexedDataset out;
  if (status != kParsed || !head.raw(out.adopted_row_count) || !head.raw(out.event_count) ||
      !read_binary(head, out.dataset) || !head.at_end()) {
    return std::nullopt;
  }
  if (with_lists) {
    BinaryReader lists(entry.substr(head_size));
    if (!read_binary(lists, out.dataset.adopted_drug_rows) || !read_binary(lists, out.dataset.inventory_events) ||
        !lists.at_end() || out.dataset.adopted_drug_rows.size() != out.adopted_row_count ||
        out.dataset.inventory_events.size() != out.event_count) {
      return std::nullopt;
    }
  }
  return out;
}

Result<IndexedDataset> read_indexed_dataset(const fs::path& path, bool with_lists) {
  const StoreIndex index(path.parent_path(), kDatasetIndex, kDatasetIndexVersion);
  // The head alone from its own entry while the file is as it was when the
  // entry was made; else from the whole entry, whose head is then kept.
  std::optional<FileIdentity> head_identity;
  if (!with_lists) {
    head_identity = stored_file_identity(path);
    if (head_identity) {
      if (auto head = dataset_head_index(path.parent_path()).find(path, *head_identity)) {
        if (auto found = read_dataset_entry(*head, path, false)) return std::move(*found);
      }
    }
  }
  auto keep_head = [&](std::string_view entry) {
    if (!head_identity) return;
    const auto head = head_of_entry(entry);
    if (head && stored_file_identity(path) == head_identity) {
      dataset_head_index(path.parent_path()).record(path, *head_identity, *head);
    }
  };
  std::optional<Error> unreadable;
  std::optional<ReceiptDataset> read_now;
  auto entry = index.find_or_make(path, [&]() -> std::optional<std::string> {
    // Straight from the file: a year's dataset is never held whole as text.
    auto dataset = read_stream_file<ReceiptDataset>(path);
    if (!dataset && dataset.error().code == ErrorCode::read_failed) {
      unreadable = dataset_file_error(ErrorCode::read_failed, path).error();
      return std::nullopt;
    }
    if (!dataset) {
      BinaryWriter w;
      w.raw(kUnparsable);
      std::string head = w.finish();
      const auto head_size = static_cast<std::uint64_t>(head.size());
      return std::string(reinterpret_cast<const char*>(&head_size), sizeof head_size) + head;
    }
    std::string made = dataset_entry(*dataset);
    read_now = std::move(*dataset);
    return made;
  });
  if (!entry) return std::unexpected(*unreadable);
  if (read_now) {
    keep_head(*entry);
    IndexedDataset out{std::move(*read_now), 0, 0};
    out.adopted_row_count = out.dataset.adopted_drug_rows.size();
    out.event_count = out.dataset.inventory_events.size();
    if (!with_lists) {
      out.dataset.adopted_drug_rows = {};
      out.dataset.inventory_events = {};
    }
    return out;
  }
  if (auto found = read_dataset_entry(*entry, path, with_lists)) {
    keep_head(*entry);
    return std::move(*found);
  }
  // Not what this version writes: read the file itself.
  auto dataset = read_stream_file<ReceiptDataset>(path);
  if (!dataset) return dataset_file_error(dataset.error().code, path);
  IndexedDataset out{std::move(*dataset), 0, 0};
  out.adopted_row_count = out.dataset.adopted_drug_rows.size();
  out.event_count = out.dataset.inventory_events.size();
  return out;
}

}  // namespace

void prune_dataset_index(const fs::path& dir) {
  StoreIndex(dir, kDatasetIndex, kDatasetIndexVersion).prune();
  dataset_head_index(dir).prune();
}

Error dataset_read_failure(const fs::path& path) { return dataset_file_error(ErrorCode::read_failed, path).error(); }

Result<ReceiptDataset> read_dataset_file(const fs::path& path) {
  auto read = TRY(read_indexed_dataset(path, true));
  return std::move(read.dataset);
}

Result<DatasetHead> read_dataset_file_head(const fs::path& path) {
  auto read = TRY(read_indexed_dataset(path, false));
  return DatasetHead{std::move(read.dataset), read.adopted_row_count, read.event_count};
}

Result<std::string> serialize_dataset(const ReceiptDataset& dataset) {
  auto text = to_json_text(dataset, JsonStyle::pretty);
  if (!text) return fail(ErrorCode::output_write_failed, kSerializeFailed);
  return std::move(*text);
}

Result<ReceiptDataset> read_receipt_dataset(const fs::path& dir, std::string_view id) {
  auto path = TRY(dataset_path(dir, id));
  if (!path_exists(path)) return fail(ErrorCode::file_not_found, kNotFound);
  return read_dataset_file(path);
}

Result<ReceiptDataset> save_receipt_dataset(const fs::path& dir, const NewReceiptDataset& input) {
  if (!make_directories(dir)) return fail(ErrorCode::output_write_failed, kFolderFailed);
  const std::string generated_at = now_rfc3339();
  const std::string stamp = format_id_stamp(now_utc());

  ReceiptDataset dataset;
  dataset.generated_at = generated_at;
  dataset.source = input.source;
  dataset.judgement_period = input.judgement_period;
  dataset.input_file_count = input.input_file_count;
  dataset.processed_file_count = input.processed_file_count;
  dataset.warning_count = input.warning_count;
  dataset.error_count = input.error_count;
  if (input.output_csv_path) dataset.output_csv_file_name = basename(fs::path(*input.output_csv_path));
  if (input.report_path) dataset.report_file_name = basename(fs::path(*input.report_path));
  dataset.app_version = input.app_version;
  dataset.adopted_drug_rows = input.adopted_drug_rows;
  dataset.inventory_events = input.inventory_events;
  dataset.file_fingerprints = input.file_fingerprints;
  dataset.pharmacy_fingerprint = input.pharmacy_fingerprint;
  dataset.import_summary = input.import_summary;

  auto lock = StoreLock::acquire(dir);
  if (!lock) return fail(ErrorCode::output_write_failed, kWriteFailed);
  for (int attempt = 0; attempt <= 99; ++attempt) {
    dataset.id = "receipt_dataset_" + stamp + (attempt == 0 ? std::string() : "_" + std::to_string(attempt));
    auto path = TRY(dataset_path(dir, dataset.id));
    // Created new, never over another dataset, written as it is produced; a
    // failed write leaves no half-written file behind.
    auto written = write_json_file(path, dataset, JsonStyle::pretty, JsonFileMode::exclusive);
    if (written) {
      // What a reading would make of the file is at hand: the index has it
      // at once, so that no one parses the new file again.
      if (auto identity = stored_file_identity(path)) {
        const std::string entry = dataset_entry(dataset);
        StoreIndex(dir, kDatasetIndex, kDatasetIndexVersion).record(path, *identity, entry);
        if (const auto head = head_of_entry(entry)) dataset_head_index(dir).record(path, *identity, *head);
      }
      return dataset;
    }
    if (written.error().not_finite) return fail(ErrorCode::output_write_failed, kSerializeFailed);
    if (written.error().io == std::errc::file_exists) continue;
    return fail(ErrorCode::output_write_failed, kWriteFailed);
  }
  return fail(ErrorCode::output_write_failed, kNamesExhausted);
}

Result<void> for_each_dataset_file(const fs::path& dir,
                                       const std::function<void(std::string stem, ReceiptDataset&&)>& visit) {
  auto files = TRY(dataset_files(dir));
  for (const auto& file : files) {
    auto dataset = TRY(read_dataset_file(file));
    visit(file_stem_of(file), std::move(dataset));
  }
  return {};
}

Result<std::vector<std::pair<std::string, ReceiptDataset>>> read_dataset_files_side_by_side(const fs::path& dir,
                                                                                               std::size_t readers) {
  auto files = TRY(dataset_files(dir));
  // Files after a failed one are not needed.
  auto datasets =
      TRY(each_in_order(files.size(), [&](std::size_t i) { return read_dataset_file(files[i]); }, readers));
  std::vector<std::pair<std::string, ReceiptDataset>> out;
  out.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) out.emplace_back(file_stem_of(files[i]), std::move(datasets[i]));
  return out;
}

Result<void> for_each_dataset_file_without_lists(
    const fs::path& dir, const std::function<void(std::string stem, ReceiptDataset&&)>& visit) {
  auto files = TRY(dataset_files(dir));
  for (const auto& file : files) {
    auto read = TRY(read_indexed_dataset(file, false));
    visit(file_stem_of(file), std::move(read.dataset));
  }
  return {};
}

Result<std::vector<ReceiptDatasetSummary>> list_receipt_datasets(const fs::path& dir) {
  auto files = TRY(dataset_files(dir));
  std::vector<ReceiptDatasetSummary> summaries;
  for (const auto& file : files) {
    // Every file is checked whole by the reading rules; its rows and events
    // are only counted, never held.
    auto read = TRY(read_indexed_dataset(file, false));
    auto summary = dataset_summary(read.dataset);
    summary.drug_count = read.adopted_row_count;
    summary.reusable_for_conversion = summary.drug_count > 0;
    summary.processed_event_count = read.event_count;
    summary.reusable_for_prediction = summary.processed_event_count > 0;
    summaries.push_back(std::move(summary));
  }
  stable_sort_by_generated_at(summaries, true);
  return summaries;
}

Result<std::uint64_t> clear_receipt_datasets(const fs::path& dir) {
  if (!path_exists(dir)) {
    // No datasets; what the index may still keep of removed ones goes all
    // the same.
    clear_store_index(dir);
    return 0;
  }
  auto lock = StoreLock::acquire(dir);
  if (!lock) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  auto files = TRY(dataset_files(dir));
  std::uint64_t removed = 0;
  for (const auto& file : files) {
    std::error_code ec;
    if (!fs::remove(file, ec) || ec) return fail(ErrorCode::output_write_failed, kDeleteFailed);
    ++removed;
  }
  // What the index kept of them goes with them, and so does what a save
  // killed half-way left (events of patients among it).
  clear_store_index(dir);
  remove_leftover_temp_files(dir, LeftoverAge::any);
  return removed;
}

Result<void> delete_receipt_dataset(const fs::path& dir, std::string_view id) {
  auto path = TRY(dataset_path(dir, id));
  if (!path_exists(path)) return {};
  auto lock = StoreLock::acquire(dir);
  if (!lock) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  if (!path_exists(path)) return {};
  std::error_code ec;
  if (!fs::remove(path, ec) || ec) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  return {};
}

Result<fs::path> receipt_dataset_dir() {
  auto dir = TRY(app_data_dir());
  return dir / kReceiptDatasetFolder;
}

Result<std::vector<ReceiptDataset>> load_all_receipt_datasets(const fs::path& dir) {
  // One parse per file: the listing's own reads are kept.
  std::vector<std::pair<std::string, ReceiptDataset>> files;
  auto walked = for_each_dataset_file(dir, [&](std::string stem, ReceiptDataset&& dataset) {
    files.emplace_back(std::move(stem), std::move(dataset));
  });
  TRY(std::move(walked));
  return receipt_datasets_from_files(dir, std::move(files));
}

namespace {

// Where each listed dataset comes from, oldest generatedAt first: the file
// named after its stored id (its place among the files), or, when no file
// of the walk has that name, a reading by id.
struct ListedSource {
  std::optional<std::size_t> file;
  std::string id;
};

std::vector<ListedSource> listed_sources(const std::vector<std::string>& stems,
                                         const std::vector<const ReceiptDataset*>& read) {
  std::vector<std::size_t> listing(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) listing[i] = i;
  std::stable_sort(listing.begin(), listing.end(),
                   [&](std::size_t a, std::size_t b) { return read[b]->generated_at < read[a]->generated_at; });
  std::map<std::string, std::size_t, std::less<>> by_stem;
  for (std::size_t i = 0; i < stems.size(); ++i) by_stem.emplace(stems[i], i);
  std::vector<ListedSource> sources(listing.size());
  for (std::size_t k = 0; k < listing.size(); ++k) {
    const std::string& id = sources[k].id = read[listing[k]]->id;
    auto found = is_valid_record_id(id) ? by_stem.find(id) : by_stem.end();
    if (found != by_stem.end()) sources[k].file = found->second;
  }
  return sources;
}

template <class Dataset>
void oldest_first(std::vector<Dataset>& datasets, const auto& generated_at) {
  std::stable_sort(datasets.begin(), datasets.end(),
                   [&](const Dataset& a, const Dataset& b) { return generated_at(a) < generated_at(b); });
}

}  // namespace

Result<std::vector<ReceiptDataset>> receipt_datasets_from_files(
    const fs::path& dir, std::vector<std::pair<std::string, ReceiptDataset>> files) {
  std::vector<std::string> stems;
  std::vector<const ReceiptDataset*> read;
  for (const auto& [stem, dataset] : files) {
    stems.push_back(stem);
    read.push_back(&dataset);
  }
  const auto sources = listed_sources(stems, read);
  // A file named by two stored ids (copied by hand) is handed out twice.
  std::vector<std::size_t> uses(files.size(), 0);
  for (const auto& source : sources) {
    if (source.file) ++uses[*source.file];
  }
  std::vector<ReceiptDataset> datasets;
  datasets.reserve(files.size());
  for (const auto& source : sources) {
    if (!source.file) {
      // The stored id names no file of this walk (a renamed file): read by id
      // as the store always does, which fails when there is no such file.
      auto dataset = TRY(read_receipt_dataset(dir, source.id));
      datasets.push_back(std::move(dataset));
      continue;
    }
    const std::size_t j = *source.file;
    if (--uses[j] == 0) {
      datasets.push_back(std::move(files[j].second));
    } else {
      datasets.push_back(files[j].second);
    }
  }
  oldest_first(datasets, [](const ReceiptDataset& d) -> const std::string& { return d.generated_at; });
  return datasets;
}

Result<SharedDatasets> shared_datasets_from_files(const fs::path& dir,
                                                         const std::vector<std::pair<std::string, SharedDataset>>& files) {
  std::vector<std::string> stems;
  std::vector<const ReceiptDataset*> read;
  for (const auto& [stem, dataset] : files) {
    stems.push_back(stem);
    read.push_back(dataset.get());
  }
  SharedDatasets datasets;
  datasets.reserve(files.size());
  for (const auto& source : listed_sources(stems, read)) {
    if (source.file) {
      datasets.push_back(files[*source.file].second);
      continue;
    }
    auto dataset = TRY(read_receipt_dataset(dir, source.id));
    datasets.push_back(std::make_shared<const ReceiptDataset>(std::move(dataset)));
  }
  oldest_first(datasets, [](const SharedDataset& d) -> const std::string& { return d->generated_at; });
  return datasets;
}

Result<std::vector<ReceiptDatasetSummary>> get_receipt_datasets() {
  auto dir = TRY(receipt_dataset_dir());
  return list_receipt_datasets(dir);
}

Result<ReceiptDataset> get_receipt_dataset(std::string id) {
  auto dir = TRY(receipt_dataset_dir());
  return read_receipt_dataset(dir, id);
}

Result<void> delete_receipt_dataset_command(std::string id) {
  auto dir = TRY(receipt_dataset_dir());
  TRY(delete_receipt_dataset(dir, id));
  return {};
}

Result<std::uint64_t> clear_receipt_datasets_command() {
  auto dir = TRY(receipt_dataset_dir());
  return clear_receipt_datasets(dir);
}

}  // namespace tavrel
