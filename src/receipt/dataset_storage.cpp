/*
 * Keeps claims datasets as one JSON file each, named by the dataset id plus ".json", in a folder
 * under the app data directory. Saving stamps a new record and writes it to a file that did not
 * exist before, trying suffixed names when one is taken. Reads by id go through dataset_path,
 * which rejects ids with other characters before any file is touched. Listing, bulk loading,
 * clearing and deleting all walk the ".json" files from dataset_files, and one unreadable file
 * fails the whole walk with an error naming that file. The command functions at the end resolve
 * the folder and turn SafeError into command errors.
 */
#include "receipt/dataset_storage.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "app/app_data.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/json_file.hpp"
#include "platform/json_stream.hpp"
#include "receipt/input.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// These are the user-facing messages, one per failure kind; fail attaches them with no file named.
constexpr std::string_view kInvalidId = "保存済み加工データのIDが不正です。";
constexpr std::string_view kNotFound = "保存済み加工データが見つかりませんでした。";
constexpr std::string_view kReadFailed = "保存済み加工データを読み取れませんでした。";
constexpr std::string_view kParseFailed = "保存済み加工データを解析できませんでした。";
constexpr std::string_view kFolderFailed = "保存済み加工データのフォルダを作成できませんでした。";
constexpr std::string_view kSerializeFailed = "保存済み加工データを作成できませんでした。";
constexpr std::string_view kWriteFailed = "保存済み加工データを書き込めませんでした。";
constexpr std::string_view kNamesExhausted = "保存済み加工データのファイル名を作成できませんでした。";
constexpr std::string_view kDeleteFailed = "保存済み加工データを削除できませんでした。";

// Wraps a code and message as the SafeResult failure, with the third field left empty.
std::unexpected<SafeError> fail(ErrorCode code, std::string_view message) {
  return std::unexpected(SafeError{code, std::string(message), std::nullopt});
}

// A dataset file that cannot be read or parsed is named in the error, so
// that the user can find it (an emptied file after a power cut, say).
std::unexpected<SafeError> dataset_file_error(const StoredFileError& error, const fs::path& file) {
  // Any failure not marked unreadable is reported as a parse failure.
  return std::unexpected(error.unreadable ? stored_file_error(ErrorCode::read_failed, kReadFailed, file)
                                          : stored_file_error(ErrorCode::parse_failed, kParseFailed, file));
}

// Compares generated_at as text; stable, so items with equal stamps keep their prior order in
// either direction.
template <class T>
void stable_sort_by_generated_at(std::vector<T>& items, bool newest_first) {
  std::stable_sort(items.begin(), items.end(), [newest_first](const T& a, const T& b) {
    return newest_first ? b.generated_at < a.generated_at : a.generated_at < b.generated_at;
  });
}

}  // namespace

// Names whose extension is exactly "json".
SafeResult<std::vector<fs::path>> dataset_files(const fs::path& dir) {
  // A folder that does not exist gives an empty list, not an error, so listing before the first
  // save works. Iteration order is whatever std::filesystem yields, which is unspecified, and
  // every walk below inherits it.
  std::vector<fs::path> files;
  if (!path_exists(dir)) return files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  // increment(ec) reports failure through ec instead of throwing; the check after the loop catches
  // a failed increment that ended the loop.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ErrorCode::read_failed, kReadFailed);
    if (path_extension(it->path()) == "json") files.push_back(it->path());
  }
  if (ec) return fail(ErrorCode::read_failed, kReadFailed);
  return files;
}

// Relies on dataset_files' ".json" ending and drops its five characters: "abc.json" gives "abc".
std::string file_stem_of(const fs::path& file) {
  std::string name = file.filename().string();
  return name.substr(0, name.size() - std::string_view(".json").size());
}

// Non-empty ASCII letters, digits, '_' and '-' only, so an id holds no '/', '\\' or '.' and the
// joined path names a file directly inside the folder.
bool is_valid_record_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

SafeResult<fs::path> dataset_path(const fs::path& dir, std::string_view id) {
  // A bad id fails here, before the file system is touched.
  if (!is_valid_record_id(id)) return fail(ErrorCode::unsafe_output_detected, kInvalidId);
  return dir / (std::string(id) + ".json");
}

SafeResult<ReceiptDataset> read_dataset_file(const fs::path& path) {
  // Straight from the file: a year's dataset is never held whole as text.
  auto dataset = read_stream_file<ReceiptDataset>(path);
  if (!dataset) return dataset_file_error(dataset.error(), path);
  return std::move(*dataset);
}

// Builds the whole text in memory, unlike the streaming write used when saving; any failure is
// reported as a serialization failure.
SafeResult<std::string> serialize_dataset(const ReceiptDataset& dataset) {
  auto text = to_json_text(dataset, JsonStyle::pretty);
  if (!text) return fail(ErrorCode::output_write_failed, kSerializeFailed);
  return std::move(*text);
}

SafeResult<ReceiptDataset> read_receipt_dataset(const fs::path& dir, std::string_view id) {
  auto path = dataset_path(dir, id);
  if (!path) return std::unexpected(path.error());
  // The existence check turns a missing file into file_not_found instead of a read failure.
  if (!path_exists(*path)) return fail(ErrorCode::file_not_found, kNotFound);
  return read_dataset_file(*path);
}

SafeResult<ReceiptDataset> save_receipt_dataset(const fs::path& dir, const NewReceiptDataset& input) {
  // The folder is created on demand, so the first save needs no setup.
  if (!make_directories(dir)) return fail(ErrorCode::output_write_failed, kFolderFailed);
  // Both times are read once, so every retry below uses the same stamp and the same record.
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
  // Only the file names of the CSV and report paths are stored, not their folders.
  if (input.output_csv_path) dataset.output_csv_file_name = basename(fs::path(*input.output_csv_path));
  if (input.report_path) dataset.report_file_name = basename(fs::path(*input.report_path));
  dataset.app_version = input.app_version;
  dataset.adopted_drug_rows = input.adopted_drug_rows;
  dataset.inventory_events = input.inventory_events;
  dataset.file_fingerprints = input.file_fingerprints;
  dataset.pharmacy_fingerprint = input.pharmacy_fingerprint;
  dataset.import_summary = input.import_summary;

  // Up to 100 names: the bare stamp, then "_1" to "_99". Only "file exists" moves on to the next
  // name. If stamp S is taken, the second try is receipt_dataset_S_1.
  for (int attempt = 0; attempt <= 99; ++attempt) {
    dataset.id = "receipt_dataset_" + stamp + (attempt == 0 ? std::string() : "_" + std::to_string(attempt));
    // Also checks that the stamp leaves the id within the allowed characters.
    auto path = dataset_path(dir, dataset.id);
    if (!path) return std::unexpected(path.error());
    // Created new, never over another dataset, written as it is produced; a
    // failed write leaves no half-written file behind.
    auto written = write_json_file(*path, dataset, JsonStyle::pretty, JsonFileMode::exclusive);
    if (written) return dataset;
    // A number JSON cannot hold fails the same way under any name, so there is no retry.
    if (written.error().not_finite) return fail(ErrorCode::output_write_failed, kSerializeFailed);
    if (written.error().io == std::errc::file_exists) continue;
    return fail(ErrorCode::output_write_failed, kWriteFailed);
  }
  // Reached only after all 100 names already exist.
  return fail(ErrorCode::output_write_failed, kNamesExhausted);
}

// Reads one file at a time in directory order. The first failure stops the walk, and files before
// it have already gone to visit. The stem given is the file name, which need not equal the stored
// id.
SafeResult<void> for_each_dataset_file(const fs::path& dir,
                                       const std::function<void(std::string stem, ReceiptDataset&&)>& visit) {
  auto files = dataset_files(dir);
  if (!files) return std::unexpected(files.error());
  for (const auto& file : *files) {
    auto dataset = read_dataset_file(file);
    if (!dataset) return std::unexpected(dataset.error());
    visit(file_stem_of(file), std::move(*dataset));
  }
  return {};
}

// Reads every dataset file on up to `readers` threads, the calling thread among them, and returns
// (stem, dataset) pairs in directory order. Each worker claims the next index from an atomic
// counter. first_failed holds the lowest failed index and only ever decreases. An index is skipped
// only when a lower one has already failed, so every slot up to the lowest failure is filled, and
// the error returned is the one a sequential walk would give.
SafeResult<std::vector<std::pair<std::string, ReceiptDataset>>> read_dataset_files_side_by_side(const fs::path& dir,
                                                                                               std::size_t readers) {
  auto files = dataset_files(dir);
  if (!files) return std::unexpected(files.error());
  std::vector<std::optional<SafeResult<ReceiptDataset>>> reads(files->size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failed{files->size()};
  auto work = [&] {
    for (std::size_t i = next++; i < files->size(); i = next++) {
      // Files after a failed one are not needed.
      if (i > first_failed.load()) return;
      reads[i] = read_dataset_file((*files)[i]);
      if (!*reads[i]) {
        std::size_t seen = first_failed.load();
        // Lowers first_failed to i unless a smaller index is already there; a failed
        // compare_exchange_weak reloads seen, and the loop ends once seen is at most i.
        while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  {
    // For example, readers 0 with 3 files gives 1 worker, and readers 8 with 3 files gives 3. With
    // no files this is 0, and work returns at once.
    const std::size_t workers = std::min<std::size_t>({std::max<std::size_t>(readers, 1), files->size()});
    // The jthreads join when this block closes, so every read has finished before reads is
    // examined.
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
  }
  std::vector<std::pair<std::string, ReceiptDataset>> out;
  out.reserve(files->size());
  for (std::size_t i = 0; i < files->size(); ++i) {
    // Every slot up to the first failure was filled, so this never looks into an empty optional.
    if (!*reads[i]) return std::unexpected(reads[i]->error());
    out.emplace_back(file_stem_of((*files)[i]), std::move(**reads[i]));
    // Frees each slot as soon as its dataset has moved out.
    reads[i].reset();
  }
  return out;
}

// Same walk as for_each_dataset_file, but both big lists are given to the reader as CountedLists,
// so visit receives datasets without them.
SafeResult<void> for_each_dataset_file_without_lists(
    const fs::path& dir, const std::function<void(std::string stem, ReceiptDataset&&)>& visit) {
  auto files = dataset_files(dir);
  if (!files) return std::unexpected(files.error());
  for (const auto& file : *files) {
    CountedLists lists({"adoptedDrugRows", "inventoryEvents"});
    auto dataset = read_stream_file<ReceiptDataset>(file, &lists);
    if (!dataset) return dataset_file_error(dataset.error(), file);
    visit(file_stem_of(file), std::move(*dataset));
  }
  return {};
}

// Summaries come newest first. Any unreadable file fails the whole listing.
SafeResult<std::vector<ReceiptDatasetSummary>> list_receipt_datasets(const fs::path& dir) {
  auto files = dataset_files(dir);
  if (!files) return std::unexpected(files.error());
  std::vector<ReceiptDatasetSummary> summaries;
  for (const auto& file : *files) {
    // Every file is checked whole by the reading rules; its events are only
    // counted, never held.
    CountedLists events({"inventoryEvents"});
    auto dataset = read_stream_file<ReceiptDataset>(file, &events);
    if (!dataset) return dataset_file_error(dataset.error(), file);
    auto summary = dataset_summary(*dataset);
    // counts[0] is the inventoryEvents count, the only list named.
    summary.processed_event_count = events.counts[0];
    // A dataset with no events is marked not reusable.
    summary.reusable_for_prediction = summary.processed_event_count > 0;
    summaries.push_back(std::move(summary));
  }
  stable_sort_by_generated_at(summaries, true);
  return summaries;
}

// Stops at the first failure: files already removed stay removed, the rest stay in place. A file
// that vanished mid-walk makes fs::remove return false, which also counts as a failure.
SafeResult<std::uint64_t> clear_receipt_datasets(const fs::path& dir) {
  auto files = dataset_files(dir);
  if (!files) return std::unexpected(files.error());
  std::uint64_t removed = 0;
  for (const auto& file : *files) {
    std::error_code ec;
    if (!fs::remove(file, ec) || ec) return fail(ErrorCode::output_write_failed, kDeleteFailed);
    ++removed;
  }
  return removed;
}

SafeResult<void> delete_receipt_dataset(const fs::path& dir, std::string_view id) {
  auto path = dataset_path(dir, id);
  if (!path) return std::unexpected(path.error());
  // A missing file counts as deleted, so deleting twice is not an error; a bad id still fails.
  if (!path_exists(*path)) return {};
  std::error_code ec;
  if (!fs::remove(*path, ec) || ec) return fail(ErrorCode::output_write_failed, kDeleteFailed);
  return {};
}

// The folder is resolved on every call; app_data_dir's error passes through unchanged.
CommandResult<fs::path> receipt_dataset_dir() {
  auto dir = app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kReceiptDatasetFolder;
}

CommandResult<std::vector<ReceiptDataset>> load_all_receipt_datasets(const fs::path& dir) {
  // One parse per file: the listing's own reads are kept.
  std::vector<std::pair<std::string, ReceiptDataset>> files;
  // Collects pairs in directory order before matching them by stored id.
  auto walked = for_each_dataset_file(dir, [&](std::string stem, ReceiptDataset&& dataset) {
    files.emplace_back(std::move(stem), std::move(dataset));
  });
  if (!walked) return std::unexpected(to_command_error(walked.error()));
  return receipt_datasets_from_files(dir, std::move(files));
}

// Returns datasets oldest first. A stored id that names a walked file reuses that file's parse.
// Any other id is read again by id, so file "x.json" holding id "y", with no "y.json", fails the
// whole load with file_not_found.
CommandResult<std::vector<ReceiptDataset>> receipt_datasets_from_files(
    const fs::path& dir, std::vector<std::pair<std::string, ReceiptDataset>> files) {
  // Each listed id is matched with the file named after it.
  struct Read {
    std::string stem;
    ReceiptDataset dataset;
  };
  std::vector<Read> reads;
  reads.reserve(files.size());
  for (auto& [stem, dataset] : files) reads.push_back(Read{std::move(stem), std::move(dataset)});
  // Releases the emptied outer vector.
  files = {};

  // Indices sorted newest first, stable. Ties keep directory order here and again in the final
  // stable sort.
  std::vector<std::size_t> listing(reads.size());
  for (std::size_t i = 0; i < reads.size(); ++i) listing[i] = i;
  std::stable_sort(listing.begin(), listing.end(), [&](std::size_t a, std::size_t b) {
    return reads[b].dataset.generated_at < reads[a].dataset.generated_at;
  });
  std::map<std::string, std::size_t, std::less<>> by_stem;
  for (std::size_t i = 0; i < reads.size(); ++i) by_stem.emplace(reads[i].stem, i);

  // Which file each listed id names; a file named by two stored ids (copied
  // by hand) is handed out twice.
  std::vector<std::optional<std::size_t>> source(listing.size());
  std::vector<std::string> ids(listing.size());
  // How many listed ids point at each file, so the last use can move instead of copy.
  std::vector<std::size_t> uses(reads.size(), 0);
  for (std::size_t k = 0; k < listing.size(); ++k) {
    const std::string& id = ids[k] = reads[listing[k]].dataset.id;
    // An invalid id skips the lookup, and the read by id then rejects it.
    auto found = is_valid_record_id(id) ? by_stem.find(id) : by_stem.end();
    if (found != by_stem.end()) {
      source[k] = found->second;
      ++uses[found->second];
    }
  }
  std::vector<ReceiptDataset> datasets;
  datasets.reserve(reads.size());
  for (std::size_t k = 0; k < listing.size(); ++k) {
    if (!source[k]) {
      // The stored id names no file of this walk (a renamed file): read by id
      // as the store always does, which fails when there is no such file.
      auto dataset = read_receipt_dataset(dir, ids[k]);
      if (!dataset) return std::unexpected(to_command_error(dataset.error()));
      datasets.push_back(std::move(*dataset));
      continue;
    }
    const std::size_t j = *source[k];
    // For a file named by two ids, uses is 2: the first use copies the dataset and the second
    // moves it.
    if (--uses[j] == 0) {
      datasets.push_back(std::move(reads[j].dataset));
    } else {
      datasets.push_back(reads[j].dataset);
    }
  }
  // Final order is oldest first by generated_at.
  stable_sort_by_generated_at(datasets, false);
  return datasets;
}

// The command wrappers resolve the folder each time and convert SafeError with to_command_error.
CommandResult<std::vector<ReceiptDatasetSummary>> get_receipt_datasets() {
  auto dir = receipt_dataset_dir();
  if (!dir) return std::unexpected(dir.error());
  auto listed = list_receipt_datasets(*dir);
  if (!listed) return std::unexpected(to_command_error(listed.error()));
  return std::move(*listed);
}

CommandResult<ReceiptDataset> get_receipt_dataset(std::string id) {
  auto dir = receipt_dataset_dir();
  if (!dir) return std::unexpected(dir.error());
  auto dataset = read_receipt_dataset(*dir, id);
  if (!dataset) return std::unexpected(to_command_error(dataset.error()));
  return std::move(*dataset);
}

CommandResult<void> delete_receipt_dataset_command(std::string id) {
  auto dir = receipt_dataset_dir();
  if (!dir) return std::unexpected(dir.error());
  auto deleted = delete_receipt_dataset(*dir, id);
  if (!deleted) return std::unexpected(to_command_error(deleted.error()));
  return {};
}

// Returns how many files were removed.
CommandResult<std::uint64_t> clear_receipt_datasets_command() {
  auto dir = receipt_dataset_dir();
  if (!dir) return std::unexpected(dir.error());
  auto cleared = clear_receipt_datasets(*dir);
  if (!cleared) return std::unexpected(to_command_error(cleared.error()));
  return *cleared;
}

}  // namespace tavrel
