/*
 * Stores and lists saved column mappings as one JSON file per mapping in a folder. Saving and
 * touching both take the folder's StoreLock. Saving writes a new file under a time-based id, and
 * touching rewrites an existing file. Listing reads every .json file and sorts them by updatedAt,
 * and lookup by header signature takes the first match in that order. The command functions only
 * resolve the folder under the app data directory.
 */
#include "stock_import/mapping.hpp"

#include <algorithm>
#include <system_error>

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/store_lock.hpp"
#include "platform/text.hpp"
#include "stock_import/store_ids.hpp"

namespace tavrel::stock_import {

namespace fs = std::filesystem;

namespace {

// Bound on id retries when a file with the chosen id already exists.
constexpr int kIdAttempts = 1000;
constexpr std::size_t kDisplayNameLimit = 80;
constexpr std::string_view kDefaultDisplayName = "現在庫CSVカラム対応";

Result<fs::path> mapping_dir() {
  auto dir = TRY(app_data_dir());
  return dir / kStockMappingFolder;
}

}  // namespace

}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockColumnMappingSaveRequest> read_json<stock_import::StockColumnMappingSaveRequest>(const Json& j) {
  using namespace stock_import;
  ObjectReader r(j, "StockColumnMappingSaveRequest");
  StockColumnMappingSaveRequest q;
  r.required("displayName", q.display_name);
  r.required("headerSignature", q.header_signature);
  r.required("columnMapping", q.column_mapping);
  r.optional("sourceAppHint", q.source_app_hint);
  return r.finish(std::move(q));
}
}  // namespace tavrel

namespace tavrel::stock_import {

Result<fs::path> mapping_path(const fs::path& folder, std::string_view id) {
  // An id that fails is_safe_store_id is refused before any path is built, so only ids it accepts
  // become file names.
  if (!is_safe_store_id(id)) return fail(ErrorCode::unsafe_output_detected, "安全でないカラム対応IDです。");
  return folder / (std::string(id) + ".json");
}

std::string mapping_display_name(std::string_view requested) {
  const std::string_view trimmed = trim_unicode(requested);
  if (trimmed.empty()) return std::string(kDefaultDisplayName);
  std::size_t pos = 0;
  // Each step moves pos past one code point, so the cut falls on a code-point boundary. A
  // 100-character name keeps its first 80 characters, and a shorter name is kept whole.
  for (std::size_t count = 0; pos < trimmed.size() && count < kDisplayNameLimit; ++count) {
    next_code_point(trimmed, pos);
  }
  return std::string(trimmed.substr(0, pos));
}

Result<SavedStockColumnMapping> save_column_mapping(const fs::path& folder, StockColumnMappingSaveRequest request) {
  if (!make_directories(folder)) {
    return fail(ErrorCode::output_write_failed, "カラム対応保存フォルダを作成できませんでした。");
  }
  constexpr std::string_view kWriteFailed = "カラム対応を保存できませんでした。";
  // The lock object lives until the function returns, spanning every id attempt.
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, kWriteFailed);
  SavedStockColumnMapping record;
  record.created_at = now_rfc3339();
  record.updated_at = record.created_at;
  // The first id comes from the current time; only a clash with an existing file moves it on.
  record.mapping_id = store_id_at(kStockMappingIdPrefix, now_utc());
  record.display_name = mapping_display_name(request.display_name);
  record.header_signature = std::move(request.header_signature);
  record.column_mapping = std::move(request.column_mapping);
  record.source_app_hint = std::move(request.source_app_hint);
  for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
    auto path = TRY(mapping_path(folder, record.mapping_id));
    // The record is serialised again on each attempt because the id inside it changes.
    auto text = to_json_text(record, JsonStyle::pretty);
    if (!text) return fail(ErrorCode::output_write_failed, kWriteFailed);
    auto written = write_file_exclusive(path, *text, FileAccess::owner_only);
    if (written) return record;
    // Two saves within one millisecond: the later one takes the next free id.
    auto next =
        written.error() == std::errc::file_exists ? next_store_id(kStockMappingIdPrefix, record.mapping_id) : std::nullopt;
    if (!next) return fail(ErrorCode::output_write_failed, kWriteFailed);
    record.mapping_id = std::move(*next);
  }
  return fail(ErrorCode::output_write_failed, kWriteFailed);
}

Result<std::vector<SavedStockColumnMapping>> list_column_mappings(const fs::path& folder) {
  std::vector<SavedStockColumnMapping> mappings;
  // A folder that does not exist yet means no mappings, not an error.
  if (!path_exists(folder)) return mappings;
  constexpr std::string_view kListFailed = "カラム対応一覧を読み取れませんでした。";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ErrorCode::read_failed, kListFailed);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(ErrorCode::read_failed, kListFailed);
    const fs::path path = it->path();
    if (path.extension() != ".json") continue;
    auto bytes = read_file(path, file_limits::stored_small);
    // One unreadable file fails the whole listing, while a file that reads but does not parse is
    // skipped.
    if (!bytes) {
      return std::unexpected(stored_file_error(ErrorCode::read_failed, "カラム対応を読み取れませんでした。", path));
    }
    auto mapping = read_json_text<SavedStockColumnMapping>(*bytes);
    if (mapping) mappings.push_back(std::move(*mapping));
  }
  // The last increment can set ec without entering the loop body again.
  if (ec) return fail(ErrorCode::read_failed, kListFailed);
  // updatedAt strings are compared as text with the newest first; equal stamps keep their
  // directory order.
  std::stable_sort(mappings.begin(), mappings.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  return mappings;
}

Result<std::optional<SavedStockColumnMapping>> find_mapping_by_signature(
    const fs::path& folder, std::string_view header_signature) {
  auto mappings = TRY(list_column_mappings(folder));
  // Because the list is newest first, the most recently updated mapping with this signature wins.
  for (auto& m : mappings) {
    if (m.header_signature == header_signature) return std::optional<SavedStockColumnMapping>(std::move(m));
  }
  return std::optional<SavedStockColumnMapping>();
}

Result<void> touch_mapping(const fs::path& folder, std::string_view id) {
  auto path = TRY(mapping_path(folder, id));
  // A mapping file that no longer exists is not an error.
  if (!path_exists(path)) return {};
  // The use is recorded on the mapping as it stands now.
  auto lock = StoreLock::acquire(folder);
  if (!lock) return fail(ErrorCode::output_write_failed, "カラム対応を更新できませんでした。");
  auto bytes = read_file(path, file_limits::stored_small);
  if (!bytes) return fail(ErrorCode::read_failed, "カラム対応を読み取れませんでした。");
  auto mapping = read_json_text<SavedStockColumnMapping>(*bytes);
  if (!mapping) return fail(ErrorCode::parse_failed, "カラム対応を解析できませんでした。");
  // Raising updatedAt also moves the mapping to the front of the listing.
  mapping->last_used_at = now_rfc3339();
  mapping->updated_at = now_rfc3339();
  // Replaced through a temporary file so an interrupted write keeps the old record.
  if (!write_json_file_atomic(path, *mapping)) {
    return fail(ErrorCode::output_write_failed, "カラム対応を更新できませんでした。");
  }
  return {};
}

Result<SavedStockColumnMapping> save_stock_column_mapping_command(StockColumnMappingSaveRequest request) {
  // The folder is created only by save_column_mapping, when the first mapping is saved.
  auto dir = TRY(mapping_dir());
  return save_column_mapping(dir, std::move(request));
}

Result<std::vector<SavedStockColumnMapping>> list_stock_column_mappings_command() {
  auto dir = TRY(mapping_dir());
  return list_column_mappings(dir);
}

}  // namespace tavrel::stock_import
