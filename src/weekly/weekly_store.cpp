#include "weekly/weekly_store.hpp"

#include <algorithm>
#include <vector>

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/store_index.hpp"
#include "platform/store_lock.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderName = "weekly_cockpit";
constexpr std::string_view kInvalidId = "週次在庫IDが不正です。";
constexpr std::string_view kFolderFailed = "週次在庫の保存先を作成できませんでした。";
constexpr std::string_view kSaveFailed = "週次在庫を保存できませんでした。";
constexpr std::string_view kReadFailed = "週次在庫を読み込めませんでした。";
constexpr std::string_view kNotFound = "週次在庫が見つかりませんでした。";
constexpr std::string_view kDeleteFailed = "週次在庫を削除できませんでした。";
constexpr std::string_view kNamesExhausted = "週次在庫のファイル名を作成できませんでした。";
constexpr int kNumberedAttempts = 99;

std::unexpected<Error> store_error(std::string_view message) {
  return std::unexpected(Error{ErrorCode::output_write_failed, std::string(message), std::nullopt});
}

// A run file that cannot be read while the runs are listed is named, so that
// the user can find it.
std::unexpected<Error> unreadable_run(const fs::path& file) {
  return std::unexpected(stored_file_error(ErrorCode::output_write_failed, kReadFailed, file));
}

// A stored run reads only when its id is the stem of its file name, so a
// copied file can never stand in for (and later overwrite) another run.
std::optional<WeeklyCockpitRun> parse_run_file(std::string_view text, std::string_view stem) {
  auto run = read_weekly_run_text(text);
  if (!run || run->id != stem) return std::nullopt;
  return std::move(*run);
}

// Whether the folder's metadata can be read; a folder that is not there
// holds no runs.
bool folder_known(const fs::path& folder) {
  std::error_code ec;
  const auto st = fs::status(folder, ec);
  return !ec && fs::exists(st);
}

}  // namespace

Result<fs::path> weekly_cockpit_dir() {
  auto dir = TRY(app_data_dir());
  return dir / kFolderName;
}

bool is_valid_run_id(std::string_view id) {
  if (id.empty()) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

Result<fs::path> run_path(const fs::path& folder, std::string_view id) {
  if (!is_valid_run_id(id)) return store_error(kInvalidId);
  return folder / (std::string(id) + ".json");
}

namespace {

Result<StoreLock> lock_runs(const fs::path& folder, std::string_view failed) {
  auto lock = StoreLock::acquire(folder);
  if (!lock) return store_error(failed);
  return std::move(*lock);
}

// Creates the run's file; errc::file_exists when the id is taken.
Result<IoResult<void>> create_run_file(const fs::path& folder, const WeeklyCockpitRun& run) {
  auto path = TRY(run_path(folder, run.id));
  auto text = to_json_text(run, JsonStyle::pretty);
  if (!text) return store_error(kSaveFailed);
  return write_file_exclusive(path, *text, FileAccess::owner_only);
}

}  // namespace

Result<StoreLock> lock_runs(const fs::path& folder) { return lock_runs(folder, kSaveFailed); }

Result<void> save_run(const fs::path& folder, const WeeklyCockpitRun& run) {
  if (!make_directories(folder)) return store_error(kFolderFailed);
  auto lock = TRY(lock_runs(folder, kSaveFailed));
  auto created = TRY(create_run_file(folder, run));
  if (!created) return store_error(kSaveFailed);
  return {};
}

Result<void> save_new_run(const fs::path& folder, WeeklyCockpitRun& run) {
  if (!make_directories(folder)) return store_error(kFolderFailed);
  auto lock = TRY(lock_runs(folder, kSaveFailed));
  const std::string base = run.id;
  for (int n = 0; n <= kNumberedAttempts; ++n) {
    run.id = n == 0 ? base : base + "_" + std::to_string(n);
    auto created = TRY(create_run_file(folder, run));
    if (created) return {};
    if (created.error() != std::errc::file_exists) {
      run.id = base;
      return store_error(kSaveFailed);
    }
  }
  run.id = base;
  return store_error(kNamesExhausted);
}

Result<void> write_run(const fs::path& folder, const WeeklyCockpitRun& run) {
  auto path = TRY(run_path(folder, run.id));
  auto text = to_json_text(run, JsonStyle::pretty);
  if (!text) return store_error(kSaveFailed);
  if (!write_file_atomic(path, *text, FileAccess::owner_only)) return store_error(kSaveFailed);
  return {};
}

Result<WeeklyCockpitRun> read_run(const fs::path& folder, std::string_view id) {
  auto path = TRY(run_path(folder, id));
  auto text = read_file(path, file_limits::stored_record);
  // A run removed meanwhile (by a reset or in another window) is not found,
  // as a record read by its id is anywhere else.
  if (!text && text.error() == std::errc::no_such_file_or_directory) {
    return std::unexpected(Error{ErrorCode::file_not_found, std::string(kNotFound), std::nullopt});
  }
  if (!text) return store_error(kReadFailed);
  auto run = parse_run_file(*text, id);
  if (!run) return store_error(kReadFailed);
  return std::move(*run);
}

Result<void> visit_runs(const fs::path& folder, const std::function<void(WeeklyCockpitRun&&)>& visit) {
  if (!folder_known(folder)) return {};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return store_error(kReadFailed);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return store_error(kReadFailed);
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto text = read_file(path, file_limits::stored_record);
    if (!text) return unreadable_run(path);
    if (auto run = parse_run_file(*text, path.stem().native())) visit(std::move(*run));
  }
  if (ec) return store_error(kReadFailed);
  return {};
}

Result<void> visit_run_files(
    const fs::path& folder, const std::function<bool(const fs::path&)>& known,
    const std::function<void(const fs::path&, std::optional<WeeklyCockpitRun>&&)>& visit) {
  if (!folder_known(folder)) return {};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return store_error(kReadFailed);
  std::string text;  // its memory serves every file read
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return store_error(kReadFailed);
    const fs::path& path = it->path();
    if (path.extension() != ".json" || known(path)) continue;
    if (!read_file_into(path, text, file_limits::stored_record)) return unreadable_run(path);
    visit(path, parse_run_file(text, path.stem().native()));
  }
  if (ec) return store_error(kReadFailed);
  return {};
}

Result<std::vector<WeeklyCockpitRun>> list_runs(const fs::path& folder) {
  std::vector<WeeklyCockpitRun> runs;
  TRY(visit_runs(folder, [&](WeeklyCockpitRun&& run) { runs.push_back(std::move(run)); }));
  std::ranges::stable_sort(
      runs, [](const WeeklyCockpitRun& a, const WeeklyCockpitRun& b) { return a.generated_at > b.generated_at; });
  return runs;
}

Result<std::optional<WeeklyCockpitRun>> latest_run(const fs::path& folder) {
  std::optional<WeeklyCockpitRun> latest;
  // Only a strictly newer run replaces the one kept: among equal times the
  // first in folder order stays, as in the stable listing.
  TRY(visit_runs(folder, [&](WeeklyCockpitRun&& run) {
    if (!latest || run.generated_at > latest->generated_at) latest = std::move(run);
  }));
  return latest;
}

Result<void> delete_run(const fs::path& folder, std::string_view id) {
  auto path = TRY(run_path(folder, id));
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return {};
  auto lock = TRY(lock_runs(folder, kDeleteFailed));
  st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return {};
  if (!fs::remove(path, ec) || ec) return store_error(kDeleteFailed);
  return {};
}

Result<std::uint64_t> clear_runs(const fs::path& folder) {
  if (!folder_known(folder)) return 0;
  auto lock = TRY(lock_runs(folder, kDeleteFailed));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return store_error(kReadFailed);
  // The names are taken first so that no removal disturbs the listing.
  std::vector<fs::path> doomed;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return store_error(kReadFailed);
    const auto name = decode_utf8_lossy(it->path().filename().native()).text;
    // Temporary files left by an interrupted rewrite go too: "<id>.json.tmp"
    // of earlier versions here, the unique "<id>.json.tmp-<PID>-<N>" of this
    // one below.
    if (name.ends_with(".json") || name.ends_with(".json.tmp")) {
      doomed.push_back(it->path());
    }
  }
  if (ec) return store_error(kReadFailed);
  std::uint64_t removed = 0;
  for (const auto& path : doomed) {
    if (!fs::remove(path, ec) || ec) return store_error(kDeleteFailed);
    ++removed;
  }
  removed += remove_leftover_temp_files(folder, LeftoverAge::any);
  // What the index kept of them goes with them.
  clear_store_index(folder);
  return removed;
}

Result<WeeklyCockpitRun> set_output_file_names(const fs::path& folder, std::string_view id,
                                                          const std::optional<std::string>& csv_file_name,
                                                          const std::optional<std::string>& pdf_file_name) {
  TRY(run_path(folder, id));
  auto lock = TRY(lock_runs(folder, kSaveFailed));
  auto run = read_run(folder, id);
  if (!run) return run;
  if (csv_file_name) run->output_csv_file_name = *csv_file_name;
  if (pdf_file_name) run->output_pdf_file_name = *pdf_file_name;
  TRY(write_run(folder, *run));
  return run;
}

}  // namespace tavrel
