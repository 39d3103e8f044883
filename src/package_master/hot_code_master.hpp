// The package master: the pharmacy's imported copy of the HOT code master of
// drug packages, one entry per purchasable package, kept whole in
// hot_code_master/master.json of the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"

namespace tavrel {

// One package row, every value the trimmed text of its source column;
// nothing is validated or converted.
struct HotCodeEntry {
  std::string hot13;
  std::string hot7;
  std::string company_code;
  std::string dispensing_code;
  std::string distribution_code;
  std::string jan_code;
  std::string drug_price_code;
  std::string individual_drug_code;        // the drug's YJ code
  std::vector<std::string> receipt_codes;  // the non-empty ones of two columns
  std::string announced_name;
  std::string brand_name;
  std::string receipt_drug_name;
  std::string standard_unit;
  std::string package_form;
  std::string package_unit_quantity;
  std::string package_unit_unit;
  std::string package_total_quantity;
  std::string package_total_unit;
  std::string category;
  std::string manufacturer;
  std::string seller;
  std::string update_category;
  std::string updated_on;
  std::string sales_package_unit_code;  // may be empty

  bool operator==(const HotCodeEntry&) const = default;
};
// The fields, read and written in this order.
template <class V>
void visit_json_fields(V& v, HotCodeEntry& e) {
  v.required("hot13", e.hot13);
  v.required("hot7", e.hot7);
  v.required("companyCode", e.company_code);
  v.required("dispensingCode", e.dispensing_code);
  v.required("distributionCode", e.distribution_code);
  v.required("janCode", e.jan_code);
  v.required("drugPriceCode", e.drug_price_code);
  v.required("individualDrugCode", e.individual_drug_code);
  v.required("receiptCodes", e.receipt_codes);
  v.required("announcedName", e.announced_name);
  v.required("brandName", e.brand_name);
  v.required("receiptDrugName", e.receipt_drug_name);
  v.required("standardUnit", e.standard_unit);
  v.required("packageForm", e.package_form);
  v.required("packageUnitQuantity", e.package_unit_quantity);
  v.required("packageUnitUnit", e.package_unit_unit);
  v.required("packageTotalQuantity", e.package_total_quantity);
  v.required("packageTotalUnit", e.package_total_unit);
  v.required("category", e.category);
  v.required("manufacturer", e.manufacturer);
  v.required("seller", e.seller);
  v.required("updateCategory", e.update_category);
  v.required("updatedOn", e.updated_on);
  v.required("salesPackageUnitCode", e.sales_package_unit_code);
}

struct HotCodeMaster {
  std::string imported_at;
  std::string source_file_basename;
  std::string source_file_hash;
  std::string encoding;
  std::uint64_t entry_count = 0;
  std::uint64_t sales_package_unit_code_count = 0;
  std::string app_version;
  std::vector<HotCodeEntry> entries;
  std::vector<SafeWarning> warnings;  // one per skipped source row

  bool operator==(const HotCodeMaster&) const = default;
};
template <class V>
void visit_json_fields(V& v, HotCodeMaster& m) {
  v.required("importedAt", m.imported_at);
  v.required("sourceFileBasename", m.source_file_basename);
  v.required("sourceFileHash", m.source_file_hash);
  v.required("encoding", m.encoding);
  v.required("entryCount", m.entry_count);
  v.required("salesPackageUnitCodeCount", m.sales_package_unit_code_count);
  v.required("appVersion", m.app_version);
  v.required("entries", m.entries);
  v.required("warnings", m.warnings);
}

struct HotCodeMasterSummary {
  std::string imported_at;
  std::string source_file_basename;
  std::string source_file_hash;
  std::string encoding;
  std::uint64_t entry_count = 0;
  std::uint64_t sales_package_unit_code_count = 0;
  std::string app_version;

  bool operator==(const HotCodeMasterSummary&) const = default;
};
void write_json(JsonWriter& w, const HotCodeMasterSummary& s);

// The path of master.json; creates nothing.
Result<std::filesystem::path> hot_code_master_path();

// The stored master, or "READ_FAILED" (a missing file included) or
// "PARSE_FAILED". Readers that order take either to mean "not imported".
Result<HotCodeMaster> read_hot_code_master(const std::filesystem::path& path);

HotCodeMasterSummary summary_from_master(const HotCodeMaster& master);

// Nothing when no master has been imported, else its summary, or the error
// of a stored file that cannot be read back.
Result<std::optional<HotCodeMasterSummary>> get_hot_code_master_summary(const std::filesystem::path& path);

}  // namespace tavrel
