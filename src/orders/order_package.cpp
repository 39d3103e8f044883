/*
 * Checks that a package's quantities are finite numbers, and reads a request to save a drug's
 * usual package from JSON.
 */
#include "orders/order_package.hpp"

#include <cmath>

namespace tavrel {

bool has_finite_quantities(const OrderPackage& p) {
  // An absent optional quantity counts as finite; package_quantity has no absent case and must
  // itself be finite.
  auto finite = [](const std::optional<double>& q) { return !q || std::isfinite(*q); };
  return finite(p.package_unit_quantity) && finite(p.package_total_quantity) && std::isfinite(p.package_quantity);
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
