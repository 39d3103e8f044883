#include "orders/order_package.hpp"

#include <cmath>

namespace tavrel {

namespace {

void write_package_fields(JsonWriter& w, const OrderPackage& p) {
  write_field(w, "packageKey", p.package_key);
  write_field(w, "label", p.label);
  write_field(w, "packageUnitQuantity", p.package_unit_quantity);
  write_field(w, "packageUnitUnit", p.package_unit_unit);
  write_field(w, "packageTotalQuantity", p.package_total_quantity);
  write_field(w, "packageTotalUnit", p.package_total_unit);
  write_field(w, "packageQuantity", p.package_quantity);
  write_field(w, "packageUnit", p.package_unit);
  write_field(w, "packageForm", p.package_form);
  write_field(w, "salesPackageUnitCode", p.sales_package_unit_code);
  write_field(w, "hot13", p.hot13);
  write_field(w, "individualDrugCode", p.individual_drug_code);
  write_field(w, "receiptCodes", p.receipt_codes);
}

// JSON numbers too large for a double read as infinity; no quantity may be
// one, or a stored package could never be written again.
void require_finite(ObjectReader& r, std::string_view key, const std::optional<double>& value) {
  if (value && !std::isfinite(*value)) r.fail("invalid value: `" + std::string(key) + "` is not a finite number");
}

void read_package_fields(ObjectReader& r, OrderPackage& p) {
  r.required("packageKey", p.package_key);
  r.required("label", p.label);
  r.optional("packageUnitQuantity", p.package_unit_quantity);
  r.optional("packageUnitUnit", p.package_unit_unit);
  r.optional("packageTotalQuantity", p.package_total_quantity);
  r.optional("packageTotalUnit", p.package_total_unit);
  r.required("packageQuantity", p.package_quantity);
  r.required("packageUnit", p.package_unit);
  r.required("packageForm", p.package_form);
  r.optional("salesPackageUnitCode", p.sales_package_unit_code);
  r.required("hot13", p.hot13);
  r.required("individualDrugCode", p.individual_drug_code);
  r.required("receiptCodes", p.receipt_codes);
  require_finite(r, "packageUnitQuantity", p.package_unit_quantity);
  require_finite(r, "packageTotalQuantity", p.package_total_quantity);
  require_finite(r, "packageQuantity", p.package_quantity);
}

}  // namespace

void write_json(JsonWriter& w, const OrderPackageCandidate& c) {
  w.begin_object();
  write_package_fields(w, c);
  write_field(w, "unitMatches", c.unit_matches);
  write_field(w, "preferred", c.preferred);
  w.end_object();
}

void write_json(JsonWriter& w, const PreferredOrderPackage& p) {
  w.begin_object();
  write_field(w, "drugKey", p.drug_key);
  write_package_fields(w, p);
  write_field(w, "savedAt", p.saved_at);
  w.end_object();
}

template <>
Result<PreferredOrderPackage> read_json<PreferredOrderPackage>(const Json& j) {
  ObjectReader r(j, "PreferredOrderPackage");
  PreferredOrderPackage p;
  r.required("drugKey", p.drug_key);
  read_package_fields(r, p);
  r.required("savedAt", p.saved_at);
  return r.finish(std::move(p));
}

template <>
Result<SavePreferredOrderPackageRequest> read_json<SavePreferredOrderPackageRequest>(const Json& j) {
  ObjectReader r(j, "SavePreferredOrderPackageRequest");
  SavePreferredOrderPackageRequest request;
  r.required("drugKey", request.drug_key);
  r.required("package", request.package);
  return r.finish(std::move(request));
}

}  // namespace tavrel
