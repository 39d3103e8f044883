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

struct OrderPackageCandidate : OrderPackage {
  bool unit_matches = false;  // package unit equals the prediction unit
  bool preferred = false;     // the selected candidate of its row

  bool operator==(const OrderPackageCandidate&) const = default;
};
void write_json(JsonWriter& w, const OrderPackageCandidate& c);
// The fields, read and written in this order.
template <class V>
void visit_json_fields(V& v, OrderPackageCandidate& c) {
  v.required("packageKey", c.package_key);
  v.required("label", c.label);
  v.optional("packageUnitQuantity", c.package_unit_quantity);
  v.optional("packageUnitUnit", c.package_unit_unit);
  v.optional("packageTotalQuantity", c.package_total_quantity);
  v.optional("packageTotalUnit", c.package_total_unit);
  v.required("packageQuantity", c.package_quantity);
  v.required("packageUnit", c.package_unit);
  v.required("packageForm", c.package_form);
  v.optional("salesPackageUnitCode", c.sales_package_unit_code);
  v.required("hot13", c.hot13);
  v.required("individualDrugCode", c.individual_drug_code);
  v.required("receiptCodes", c.receipt_codes);
  v.required("unitMatches", c.unit_matches);
  v.required("preferred", c.preferred);
}

// The package a drug is normally ordered in, stored per drug key.
struct PreferredOrderPackage : OrderPackage {
  std::string drug_key;
  std::string saved_at;  // RFC 3339, UTC

  bool operator==(const PreferredOrderPackage&) const = default;
};
void write_json(JsonWriter& w, const PreferredOrderPackage& p);
template <>
Result<PreferredOrderPackage> read_json<PreferredOrderPackage>(const Json& j);

struct SavePreferredOrderPackageRequest {
  std::string drug_key;
  OrderPackageCandidate package;
};
template <>
Result<SavePreferredOrderPackageRequest> read_json<SavePreferredOrderPackageRequest>(const Json& j);

}  // namespace tavrel
