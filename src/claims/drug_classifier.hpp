// A rough clinical classification of a drug from the therapeutic class
// prefixes of its YJ codes and keywords in its name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct DrugClassification {
  std::string dosage_form;  // "eye_drop", "inhaler", "topical", "internal_or_other" or "unknown"
  bool is_internal_medicine = false;
  bool is_topical = false;
  bool is_acute_candidate = false;
  bool is_chronic_candidate = false;
  bool is_antibiotic_candidate = false;
  bool is_cold_medicine_candidate = false;
  bool chronic_eye_drop_candidate = false;
  bool inhaler_candidate = false;

  bool operator==(const DrugClassification&) const = default;
};

DrugClassification classify_drug(const std::vector<std::string>& yj_codes, std::string_view drug_name);

}  // namespace tavrel
