#include "package_master/hot_import.hpp"

#include <algorithm>

#include "records/app_data.hpp"
#include "package_master/hot_parse.hpp"
#include "package_master/hot_source.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace tavrel {

namespace {

constexpr std::size_t kSampleEntryCount = 10;

std::uint64_t count_sales_package_unit_codes(const std::vector<HotCodeEntry>& entries) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(entries, [](const HotCodeEntry& e) { return !e.sales_package_unit_code.empty(); }));
}

}  // namespace

void write_json(JsonWriter& w, const HotCodeMasterPreview& p) {
  w.begin_object();
  write_field(w, "sourceFileBasename", p.source_file_basename);
  write_field(w, "selectedInnerFileName", p.selected_inner_file_name);
  write_field(w, "sourceFileHash", p.source_file_hash);
  write_field(w, "encoding", p.encoding);
  write_field(w, "entryCount", p.entry_count);
  write_field(w, "salesPackageUnitCodeCount", p.sales_package_unit_code_count);
  write_field(w, "sampleEntries", p.sample_entries);
  write_field(w, "warnings", p.warnings);
  w.end_object();
}

void write_json(JsonWriter& w, const HotCodeMasterImportResult& r) {
  w.begin_object();
  write_field(w, "success", r.success);
  write_field(w, "summary", r.summary);
  write_field(w, "warnings", r.warnings);
  w.end_object();
}

Result<HotCodeMasterPreview> preview_hot_code_master(const std::filesystem::path& chosen) {
  auto source = TRY(read_hot_source(chosen));
  auto parsed = TRY(parse_hot_code_entries(source));

  HotCodeMasterPreview preview;
  preview.source_file_basename = source.source_file_basename;
  preview.selected_inner_file_name = source.selected_inner_file_name;
  preview.source_file_hash = source.source_file_hash;
  preview.encoding = parsed.encoding;
  preview.entry_count = parsed.entries.size();
  preview.sales_package_unit_code_count = count_sales_package_unit_codes(parsed.entries);
  const auto sample_end = parsed.entries.begin() +
                          static_cast<std::ptrdiff_t>(std::min(kSampleEntryCount, parsed.entries.size()));
  preview.sample_entries.assign(parsed.entries.begin(), sample_end);
  preview.warnings = std::move(parsed.warnings);
  return preview;
}

Result<HotCodeMasterImportResult> import_hot_code_master(const std::filesystem::path& chosen,
                                                         const std::filesystem::path& master_path,
                                                         std::string_view app_version) {
  auto source = TRY(read_hot_source(chosen));
  auto parsed = TRY(parse_hot_code_entries(source));

  HotCodeMaster master;
  master.sales_package_unit_code_count = count_sales_package_unit_codes(parsed.entries);
  master.imported_at = now_rfc3339();
  master.source_file_basename = std::move(source.source_file_basename);
  master.source_file_hash = std::move(source.source_file_hash);
  master.encoding = std::move(parsed.encoding);
  master.entry_count = parsed.entries.size();
  master.app_version = std::string(app_version);
  master.entries = std::move(parsed.entries);
  master.warnings = std::move(parsed.warnings);

  if (!make_directories(master_path.parent_path())) {
    return fail(ErrorCode::output_write_failed, "HOTコードマスター保存フォルダを作成できませんでした。");
  }
  // Replaced in one step, so an interrupted import keeps the earlier master.
  if (!write_json_file_atomic(master_path, master)) {
    return fail(ErrorCode::output_write_failed, "HOTコードマスターを保存できませんでした。");
  }
  return HotCodeMasterImportResult{true, summary_from_master(master), std::move(master.warnings)};
}

Result<HotCodeMasterPreview> preview_hot_code_master_command(std::string file_path) {
  return preview_hot_code_master(file_path);
}

Result<HotCodeMasterImportResult> import_hot_code_master_command(std::string file_path) {
  auto master_path = TRY(hot_code_master_path());
  return import_hot_code_master(file_path, master_path, kAppVersion);
}

Result<std::optional<HotCodeMasterSummary>> get_hot_code_master_summary_command() {
  auto master_path = TRY(hot_code_master_path());
  return get_hot_code_master_summary(master_path);
}

}  // namespace tavrel
