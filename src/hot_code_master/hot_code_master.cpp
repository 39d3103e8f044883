/*
 * Converts the stored package master, its entries and its summary to and from JSON under fixed
 * camelCase keys, and reads the master back from the data folder. For each type the writer and the
 * reader use the same key list in the same order, so a field must appear in both to survive a
 * write and a later read. read_hot_code_master streams the file and reduces every failure to one
 * of two codes. get_hot_code_master_summary builds on it and treats an absent file as "not
 * imported" rather than as an error.
 */
#include "hot_code_master/hot_code_master.hpp"

#include "app/app_data.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const HotCodeEntry& e) {
  w.begin_object();
  write_field(w, "hot13", e.hot13);
  write_field(w, "hot7", e.hot7);
  write_field(w, "companyCode", e.company_code);
  write_field(w, "dispensingCode", e.dispensing_code);
  write_field(w, "distributionCode", e.distribution_code);
  write_field(w, "janCode", e.jan_code);
  write_field(w, "drugPriceCode", e.drug_price_code);
  write_field(w, "individualDrugCode", e.individual_drug_code);
  write_field(w, "receiptCodes", e.receipt_codes);
  write_field(w, "announcedName", e.announced_name);
  write_field(w, "brandName", e.brand_name);
  write_field(w, "receiptDrugName", e.receipt_drug_name);
  write_field(w, "standardUnit", e.standard_unit);
  write_field(w, "packageForm", e.package_form);
  write_field(w, "packageUnitQuantity", e.package_unit_quantity);
  write_field(w, "packageUnitUnit", e.package_unit_unit);
  write_field(w, "packageTotalQuantity", e.package_total_quantity);
  write_field(w, "packageTotalUnit", e.package_total_unit);
  write_field(w, "category", e.category);
  write_field(w, "manufacturer", e.manufacturer);
  write_field(w, "seller", e.seller);
  write_field(w, "updateCategory", e.update_category);
  write_field(w, "updatedOn", e.updated_on);
  write_field(w, "salesPackageUnitCode", e.sales_package_unit_code);
  w.end_object();
}

template <>
JsonResult<HotCodeEntry> read_json<HotCodeEntry>(const Json& j) {
  // Every key is read through required in the same order as write_json writes it; finish builds
  // the result from whatever the reader recorded along the way.
  ObjectReader r(j, "HotCodeEntry");
  HotCodeEntry e;
  r.required("hot13", e.hot13);
  r.required("hot7", e.hot7);
  r.required("companyCode", e.company_code);
  r.required("dispensingCode", e.dispensing_code);
  r.required("distributionCode", e.distribution_code);
  r.required("janCode", e.jan_code);
  r.required("drugPriceCode", e.drug_price_code);
  r.required("individualDrugCode", e.individual_drug_code);
  r.required("receiptCodes", e.receipt_codes);
  r.required("announcedName", e.announced_name);
  r.required("brandName", e.brand_name);
  r.required("receiptDrugName", e.receipt_drug_name);
  r.required("standardUnit", e.standard_unit);
  r.required("packageForm", e.package_form);
  r.required("packageUnitQuantity", e.package_unit_quantity);
  r.required("packageUnitUnit", e.package_unit_unit);
  r.required("packageTotalQuantity", e.package_total_quantity);
  r.required("packageTotalUnit", e.package_total_unit);
  r.required("category", e.category);
  r.required("manufacturer", e.manufacturer);
  r.required("seller", e.seller);
  r.required("updateCategory", e.update_category);
  r.required("updatedOn", e.updated_on);
  r.required("salesPackageUnitCode", e.sales_package_unit_code);
  return r.finish(std::move(e));
}

void write_json(JsonWriter& w, const HotCodeMaster& m) {
  w.begin_object();
  write_field(w, "importedAt", m.imported_at);
  write_field(w, "sourceFileBasename", m.source_file_basename);
  write_field(w, "sourceFileHash", m.source_file_hash);
  write_field(w, "encoding", m.encoding);
  // The count is stored as its own field, not derived from entries.size() here, and nothing in
  // this file checks that the two agree.
  write_field(w, "entryCount", m.entry_count);
  write_field(w, "salesPackageUnitCodeCount", m.sales_package_unit_code_count);
  write_field(w, "appVersion", m.app_version);
  write_field(w, "entries", m.entries);
  write_field(w, "warnings", m.warnings);
  w.end_object();
}

template <>
JsonResult<HotCodeMaster> read_json<HotCodeMaster>(const Json& j) {
  ObjectReader r(j, "HotCodeMaster");
  HotCodeMaster m;
  r.required("importedAt", m.imported_at);
  r.required("sourceFileBasename", m.source_file_basename);
  r.required("sourceFileHash", m.source_file_hash);
  r.required("encoding", m.encoding);
  r.required("entryCount", m.entry_count);
  r.required("salesPackageUnitCodeCount", m.sales_package_unit_code_count);
  r.required("appVersion", m.app_version);
  r.required("entries", m.entries);
  r.required("warnings", m.warnings);
  return r.finish(std::move(m));
}

// The summary is the master's header without entries and warnings, so it writes the master's keys
// minus those two.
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

// Joins the data folder with hot_code_master/master.json; a failure to resolve the data folder is
// passed on unchanged.
CommandResult<std::filesystem::path> hot_code_master_path() {
  auto dir = app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "hot_code_master" / "master.json";
}

std::expected<HotCodeMaster, SafeError> read_hot_code_master(const std::filesystem::path& path) {
  // Streamed, by the same rules as reading it through a document: some forty
  // megabytes are read on every weekly run.
  auto master = read_stream_file<HotCodeMaster>(path, nullptr, kDocumentRules);
  // A file that cannot be read at all, a missing one included, gives READ_FAILED; anything that
  // reads but does not parse into a HotCodeMaster, such as malformed JSON or a missing key, gives
  // PARSE_FAILED. Neither error carries a file name.
  if (!master) {
    if (master.error().unreadable) {
      return std::unexpected(SafeError{ErrorCode::read_failed, "HOTコードマスターを読み取れませんでした。", {}});
    }
    return std::unexpected(SafeError{ErrorCode::parse_failed, "HOTコードマスターを解析できませんでした。", {}});
  }
  return std::move(*master);
}

// The seven header fields are copied positionally, so their order must follow
// HotCodeMasterSummary's declaration, from imported_at through app_version.
HotCodeMasterSummary summary_from_master(const HotCodeMaster& m) {
  return HotCodeMasterSummary{m.imported_at,  m.source_file_basename,          m.source_file_hash,
                              m.encoding,     m.entry_count, m.sales_package_unit_code_count,
                              m.app_version};
}

std::expected<std::optional<HotCodeMasterSummary>, SafeError> get_hot_code_master_summary(
    const std::filesystem::path& path) {
  // The existence check comes first so that a master that was never imported gives an empty
  // optional instead of READ_FAILED; a file that exists but fails to read still gives its error.
  // The whole master, entries included, is read just to build the summary.
  if (!path_exists(path)) return std::nullopt;
  auto master = read_hot_code_master(path);
  if (!master) return std::unexpected(master.error());
  return summary_from_master(*master);
}

}  // namespace tavrel
