/*
 * Sorts a drug into rough clinical groups from the four-digit class prefixes of its YJ codes and
 * keywords in its lower-cased name. Each group holds when any prefix or any keyword of its own
 * list matches, so one drug can fall into several groups. Eye drops and inhalers also count as
 * topical, and eye drops also as chronic. The dosage form is the first of eye drop, inhaler and
 * topical that holds, else internal-or-other when there is any prefix, else unknown.
 */
#include "claims/drug_classifier.hpp"

#include <algorithm>
#include <initializer_list>

#include "claims/inventory_event.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

using Words = std::initializer_list<std::string_view>;

// The four-digit class prefixes of the YJ codes (the first four characters
// after trimming, when all four are ASCII digits).
std::vector<std::string> class_prefixes(const std::vector<std::string>& yj_codes) {
  // For example " 2189001F1020" trims to a string starting "2189" and gives that prefix, "61A" is
  // too short and "A1234" has a non-digit, so neither gives one; duplicate prefixes are kept.
  std::vector<std::string> prefixes;
  for (const auto& code : yj_codes) {
    std::string_view trimmed = trim_unicode(code);
    if (trimmed.size() < 4) continue;
    std::string_view prefix = trimmed.substr(0, 4);
    if (std::ranges::all_of(prefix, [](char c) { return c >= '0' && c <= '9'; })) {
      prefixes.emplace_back(prefix);
    }
  }
  return prefixes;
}

// True when some prefix begins with some listed start, so "131" matches "1319" and "1310".
bool any_starts_with(const std::vector<std::string>& prefixes, Words starts) {
  return std::ranges::any_of(prefixes, [&](const std::string& p) {
    return std::ranges::any_of(starts, [&](std::string_view s) { return p.starts_with(s); });
  });
}

// Unlike any_starts_with, a prefix must equal a listed value in all four digits.
bool any_equals(const std::vector<std::string>& prefixes, Words values) {
  return std::ranges::any_of(prefixes, [&](const std::string& p) {
    return std::ranges::any_of(values, [&](std::string_view v) { return p == v; });
  });
}

bool name_has(std::string_view name, Words keywords) {
  return std::ranges::any_of(keywords, [&](std::string_view k) { return name.find(k) != std::string_view::npos; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

DrugClassification classify_drug(const std::vector<std::string>& yj_codes, std::string_view drug_name) {
  const auto prefixes = class_prefixes(yj_codes);
  // The keywords are Japanese; lower-casing only matters for Latin letters.
  const std::string name = ascii_lower(drug_name);

  const bool antibiotic =
      any_starts_with(prefixes, {"61", "62"}) || name_has(name, {"抗菌", "抗生", "ペニシリン", "セフェム"});
  const bool cold_medicine =
      any_equals(prefixes, {"1180", "2229", "2239", "2249"}) || name_has(name, {"感冒", "かぜ", "咳", "去痰"});
  const bool eye_drop =
      any_starts_with(prefixes, {"131"}) ||
      name_has(name, {"点眼", "ラタノプロスト", "チモロール", "ドルゾラミド", "ブリンゾラミド", "緑内障", "眼圧"});
  const bool inhaler = any_starts_with(prefixes, {"225"}) || any_equals(prefixes, {"2290", "2299"}) ||
                       name_has(name, {"吸入", "エリプタ", "ディスカス", "タービュヘイラー", "レスピマット",
                                       "ブリーズヘラー", "エアゾール", "ネブライザー"});
  // Topical also takes in every eye drop and inhaler, so neither can ever be internal medicine.
  const bool topical = any_starts_with(prefixes, {"26", "13"}) || eye_drop || inhaler ||
                       name_has(name, {"外用", "軟膏", "クリーム", "貼付"});
  const bool chronic =
      any_starts_with(prefixes, {"21"}) ||
      any_equals(prefixes, {"1139", "1169", "1179", "2189", "2431", "2432", "2439", "3949", "3969", "3999"}) ||
      eye_drop;
  const bool acute =
      any_starts_with(prefixes, {"114", "441"}) || any_equals(prefixes, {"4490"}) || antibiotic || cold_medicine;

  DrugClassification c;
  // A drug with no prefix and no matching keyword is not topical, so it is marked internal
  // medicine even though its dosage form ends up unknown.
  c.is_internal_medicine = !topical;
  c.is_topical = topical;
  c.is_chronic_candidate = chronic || inhaler;
  c.is_acute_candidate = acute;
  c.is_antibiotic_candidate = antibiotic;
  c.is_cold_medicine_candidate = cold_medicine;
  c.chronic_eye_drop_candidate = eye_drop;
  c.inhaler_candidate = inhaler;
  // The order decides the form when several groups hold: a YJ prefix of "1319" makes the drug an
  // eye drop (and therefore topical and chronic), and it takes the eye-drop form rather than the
  // topical one.
  if (eye_drop) {
    c.dosage_form = kDosageEyeDrop;
  } else if (inhaler) {
    c.dosage_form = kDosageInhaler;
  } else if (topical) {
    c.dosage_form = kDosageTopical;
  } else if (!prefixes.empty()) {
    c.dosage_form = kDosageInternalOrOther;
  } else {
    c.dosage_form = kDosageUnknown;
  }
  return c;
}

}  // namespace tavrel
