/*
 * Reads the stored package master and reports a short summary of it. write_json writes that
 * summary's fields in a fixed order under camel-case names.
 */
#include "package_master/hot_code_master.hpp"

#include "records/app_data.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const HotCodeMasterSummary& s) {
  w.begin_object();
  write_field(w, "importedAt", s.imported_at);
  write_field(w, "sourceFileBasename", s.source_file_basename);
  write_field(w, "sourceFileHash", s.source_file_hash);
  write_field(w, "encoding", s.encoding);
  write_field(w, "entryCount", s.entry_count);
  write_field(w, "salesPackageUnitCodeCount", s.sales_package_unit_code_count);
  write_field(w, "appVersion", s.app_version);
  w.end_object();
}

Result<std::filesystem::path> hot_code_master_path() {
  auto dir = TRY(app_data_dir());
  return dir / "hot_code_master" / "master.json";
}

Result<HotCodeMaster> read_hot_code_master(const std::filesystem::path& path) {
  // Streamed, by the same rules as reading it through a document: some forty
  // megabytes are read on every weekly run.
  auto master = read_stream_file<HotCodeMaster>(path, nullptr, kDocumentRules);
  // A read failure keeps its own message; every other failure of the stream reader is reported as
  // parse_failed.
  if (!master) {
    if (master.error().code == ErrorCode::read_failed) {
      return fail(ErrorCode::read_failed, "HOTコードマスターを読み取れませんでした。");
    }
    return fail(ErrorCode::parse_failed, "HOTコードマスターを解析できませんでした。");
  }
  return std::move(*master);
}

// The summary copies the import metadata and counts but leaves out the entries and warnings.
HotCodeMasterSummary summary_from_master(const HotCodeMaster& m) {
  return HotCodeMasterSummary{m.imported_at,  m.source_file_basename,          m.source_file_hash,
                              m.encoding,     m.entry_count, m.sales_package_unit_code_count,
                              m.app_version};
}

Result<std::optional<HotCodeMasterSummary>> get_hot_code_master_summary(const std::filesystem::path& path) {
  // A missing file means nothing has been imported and is no error. A file that exists but cannot
  // be read or parsed is returned as its error.
  if (!path_exists(path)) return std::nullopt;
  auto master = TRY(read_hot_code_master(path));
  return summary_from_master(master);
}

}  // namespace tavrel
