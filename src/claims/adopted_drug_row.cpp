/*
 * Writes one adopted-drug row as a JSON object in a fixed key order, using the same camelCase
 * names that the row's field visitor reads back.
 */
#include "claims/adopted_drug_row.hpp"

#include <cmath>

namespace tavrel {

void write_json(JsonWriter& w, const AdoptedDrugRow& row) {
  w.begin_object();
  write_field(w, "drugCode", row.drug_code);
  write_field(w, "yjCodes", row.yj_codes);
  write_field(w, "drugName", row.drug_name);
  write_field(w, "index", row.index);
  write_field(w, "unit", row.unit);
  write_field(w, "adopted", row.adopted);
  write_field(w, "firstSeenMonth", row.first_seen_month);
  write_field(w, "lastSeenMonth", row.last_seen_month);
  write_field(w, "sourceFileCount", row.source_file_count);
  // The quantity is written by hand rather than through write_field because absent, NaN and
  // infinite values must all become null, which JSON has no number for. For example, 2.5 is
  // written as 2.5 and NaN as null.
  w.key("totalDispensedQuantity");
  if (row.total_dispensed_quantity && std::isfinite(*row.total_dispensed_quantity)) {
    w.number(*row.total_dispensed_quantity);
  } else {
    w.null();
  }
  write_field(w, "quantityStatsIncluded", row.quantity_stats_included);
  write_field(w, "judgementPeriod", row.judgement_period);
  write_field(w, "generatedBy", row.generated_by);
  write_field(w, "generatedAt", row.generated_at);
  write_field(w, "appVersion", row.app_version);
  w.end_object();
}

}  // namespace tavrel
