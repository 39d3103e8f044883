/*
 * Names a drug by the first YJ code left non-empty after trimming and normalising, falling back to
 * the normalised claims code and then the whitespace-free name.
 */
#include "orders/drug_key.hpp"

#include "orders/normalizers.hpp"
#include "platform/text.hpp"

namespace tavrel {

std::string drug_key(const InventoryPredictionRow& row) {
  for (const auto& code : row.yj_codes) {
    std::string normalized = normalize_code(trim_unicode(code));
    if (!normalized.empty()) return "yj:" + normalized;
  }
  if (std::string normalized = normalize_code(trim_unicode(row.drug_code)); !normalized.empty()) {
    return "receipt:" + normalized;
  }
  return "name:" + normalize_name(trim_unicode(row.drug_name));
}

}  // namespace tavrel
