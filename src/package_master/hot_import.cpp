#include "package_master/hot_import.hpp"

#include <span>

#include "records/app_data.hpp"
#include "package_master/hot_parse.hpp"
#include "package_master/hot_source.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/json_file.hpp"

namespace tavrel {

namespace {

constexpr std::size_t kSampleEntryCount = 10;

// The stored master with its entries read from the text again as they are
// written, so that they are never all held at once, and the warnings made
// one at a time from the skipped rows. The master's own field list writes
// it; only its two lists come from elsewhere.
struct StreamedMaster {
  const HotCodeMaster& master;  // every field but the two lists
  std::string_view text;
  std::span<const HotRowSkip> skipped;
};

class StreamedMasterFields {
 public:
  explicit StreamedMasterFields(JsonWriter& w, const StreamedMaster& m) : w_(w), m_(m) {}
  template <class T>
  void required(std::string_view key, const T& value) {
    write_field(w_, key, value);
  }
  void required(std::string_view key, const std::vector<HotCodeEntry>&) {
    w_.key(key);
    w_.begin_array();
    for_each_hot_row(m_.text, [&](const HotCodeEntry& e) { write_json(w_, e); }, [](HotRowSkip) {});
    w_.end_array();
  }
  void required(std::string_view key, const std::vector<SafeWarning>&) {
    w_.key(key);
    w_.begin_array();
    for (const auto skip : m_.skipped) write_json(w_, skip_warning(skip));
    w_.end_array();
  }

 private:
  JsonWriter& w_;
  const StreamedMaster& m_;
};

void write_json(JsonWriter& w, const StreamedMaster& m) {
  w.begin_object();
  StreamedMasterFields fields(w, m);
  visit_json_fields(fields, const_cast<HotCodeMaster&>(m.master));
  w.end_object();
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
  ParsedHotCodeEntries parsed;
  {
    const auto text = TRY(decode_hot_text(source));
    parsed = TRY(parse_hot_code_entries(text, kSampleEntryCount));
  }  // the text is let go before the warnings are made

  HotCodeMasterPreview preview;
  preview.source_file_basename = source.source_file_basename;
  preview.selected_inner_file_name = source.selected_inner_file_name;
  preview.source_file_hash = source.source_file_hash;
  preview.encoding = parsed.encoding;
  preview.entry_count = parsed.entry_count;
  preview.sales_package_unit_code_count = parsed.sales_package_unit_code_count;
  preview.sample_entries = std::move(parsed.entries);
  preview.warnings = skip_warnings(parsed.skipped);
  return preview;
}

Result<HotCodeMasterImportResult> import_hot_code_master(const std::filesystem::path& chosen,
                                                         const std::filesystem::path& master_path,
                                                         std::string_view app_version) {
  auto source = TRY(read_hot_source(chosen));
  HotCodeMaster master;
  std::vector<HotRowSkip> skipped;
  {
    const auto text = TRY(decode_hot_text(source));
    // Counted first, since the counts come before the entries in the file.
    auto parsed = TRY(parse_hot_code_entries(text, 0));
    master.sales_package_unit_code_count = parsed.sales_package_unit_code_count;
    master.imported_at = now_rfc3339();
    master.source_file_basename = std::move(source.source_file_basename);
    master.source_file_hash = std::move(source.source_file_hash);
    master.encoding = std::move(parsed.encoding);
    master.entry_count = parsed.entry_count;
    master.app_version = std::string(app_version);
    skipped = std::move(parsed.skipped);

    if (!make_directories(master_path.parent_path())) {
      return fail(ErrorCode::output_write_failed, "HOTコードマスター保存フォルダを作成できませんでした。");
    }
    // Replaced in one step, so an interrupted import keeps the earlier master.
    if (!write_json_file(master_path, StreamedMaster{master, text.text, skipped}, JsonStyle::pretty,
                         JsonFileMode::replace)) {
      return fail(ErrorCode::output_write_failed, "HOTコードマスターを保存できませんでした。");
    }
  }
  // The warnings are made once the text is let go.
  return HotCodeMasterImportResult{true, summary_from_master(master), skip_warnings(skipped)};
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
