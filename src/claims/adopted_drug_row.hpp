// The anonymised per-drug row of the adopted-drug export: what the
// marketplace CSV lists and what a saved claims dataset keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace tavrel {

struct AdoptedDrugRow {
  std::string drug_code;
  std::vector<std::string> yj_codes;
  std::string drug_name;
  std::string index;
  std::string unit;
  bool adopted = true;
  std::string first_seen_month;
  std::string last_seen_month;
  std::uint64_t source_file_count = 0;
  std::optional<double> total_dispensed_quantity;
  bool quantity_stats_included = false;
  std::string judgement_period;
  std::string generated_by;
  std::string generated_at;
  std::string app_version;

  bool operator==(const AdoptedDrugRow&) const = default;
};

inline constexpr std::string_view kGeneratedBy = "TavrelOrrin";

// A quantity that is not finite is written as null.
void write_json(JsonWriter& w, const AdoptedDrugRow& row);

// The stored form's reading rules, shared by the one-pass reader of dataset
// files and the document reader.
template <class V>
void visit_json_fields(V& v, AdoptedDrugRow& r) {
  v.required("drugCode", r.drug_code);
  v.defaulted("yjCodes", r.yj_codes);
  v.required("drugName", r.drug_name);
  v.defaulted("index", r.index);
  v.required("unit", r.unit);
  v.required("adopted", r.adopted);
  v.required("firstSeenMonth", r.first_seen_month);
  v.required("lastSeenMonth", r.last_seen_month);
  v.required("sourceFileCount", r.source_file_count);
  v.optional("totalDispensedQuantity", r.total_dispensed_quantity);
  v.required("quantityStatsIncluded", r.quantity_stats_included);
  v.required("judgementPeriod", r.judgement_period);
  v.required("generatedBy", r.generated_by);
  v.required("generatedAt", r.generated_at);
  v.required("appVersion", r.app_version);
}


}  // namespace tavrel
