// The purchasable package of a drug as the order recommendation shows it
// (a candidate of one order row) and as the pharmacy keeps it as the drug's
// usual package.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"

namespace tavrel {

// What a candidate and a usual package both say of one package, made from
// one package master entry.
struct OrderPackage {
  std::string package_key;  // "sales:<code>" or "hot:<hot13>:<qty>:<unit>:<form>"
  std::string label;
  std::optional<double> package_unit_quantity;
  std::optional<std::string> package_unit_unit;
  std::optional<double> package_total_quantity;
  std::optional<std::string> package_total_unit;
  double package_quantity = 0;  // one package holds this much of package_unit
  std::string package_unit;
  std::string package_form;
  std::optional<std::string> sales_package_unit_code;
  std::string hot13;
  std::string individual_drug_code;
  std::vector<std::string> receipt_codes;

  bool operator==(const OrderPackage&) const = default;
};
// The package's fields within the records that hold one, in this order.
template <class V>
void visit_order_package_fields(V& v, OrderPackage& p) {
  v.required("packageKey", p.package_key);
  v.required("label", p.label);
  v.optional("packageUnitQuantity", p.package_unit_quantity);
  v.optional("packageUnitUnit", p.package_unit_unit);
  v.optional("packageTotalQuantity", p.package_total_quantity);
  v.optional("packageTotalUnit", p.package_total_unit);
  v.required("packageQuantity", p.package_quantity);
  v.required("packageUnit", p.package_unit);
  v.required("packageForm", p.package_form);
  v.optional("salesPackageUnitCode", p.sales_package_unit_code);
  v.required("hot13", p.hot13);
  v.required("individualDrugCode", p.individual_drug_code);
  v.required("receiptCodes", p.receipt_codes);
}

struct OrderPackageCandidate : OrderPackage {
  bool unit_matches = false;  // package unit equals the prediction unit
  bool preferred = false;     // the selected candidate of its row

  bool operator==(const OrderPackageCandidate&) const = default;
};
// The fields, read and written in this order.
template <class V>
void visit_json_fields(V& v, OrderPackageCandidate& c) {
  visit_order_package_fields(v, c);
  v.required("unitMatches", c.unit_matches);
  v.required("preferred", c.preferred);
}

// The package a drug is normally ordered in, stored per drug key.
struct PreferredOrderPackage : OrderPackage {
  std::string drug_key;
  std::string saved_at;  // RFC 3339, UTC

  bool operator==(const PreferredOrderPackage&) const = default;
};
template <class V>
void visit_json_fields(V& v, PreferredOrderPackage& p) {
  v.required("drugKey", p.drug_key);
  visit_order_package_fields(v, p);
  v.required("savedAt", p.saved_at);
}
// Whether every quantity is a finite number, as the writer needs.
bool has_finite_quantities(const OrderPackage& p);

struct SavePreferredOrderPackageRequest {
  std::string drug_key;
  OrderPackageCandidate package;
};
template <>
Result<SavePreferredOrderPackageRequest> read_json<SavePreferredOrderPackageRequest>(const Json& j);

}  // namespace tavrel
