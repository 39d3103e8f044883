/*
 * Checks classify_drug, which takes a drug's YJ codes and its name and gives a dosage form and a
 * set of flags, against a table of cases. flags() turns those flags into letters in a fixed order,
 * so each case can state its whole expected set as one short string.
 */
#include "claims/drug_classifier.hpp"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The flags in a short form: I internal, T topical, A acute, C chronic,
// B antibiotic, K cold medicine, E eye drop, H inhaler.
std::string flags(const DrugClassification& c) {
  // Letters go in a fixed order, so "IACK" reads internal, acute, chronic and cold, and an unset
  // flag drops its letter.
  std::string out;
  if (c.is_internal_medicine) out += 'I';
  if (c.is_topical) out += 'T';
  if (c.is_acute_candidate) out += 'A';
  if (c.is_chronic_candidate) out += 'C';
  if (c.is_antibiotic_candidate) out += 'B';
  if (c.is_cold_medicine_candidate) out += 'K';
  if (c.chronic_eye_drop_candidate) out += 'E';
  if (c.inhaler_candidate) out += 'H';
  return out;
}

TEST(DrugClassifier, PrefixAndNameRules) {
  struct Case {
    const char* name;
    std::vector<std::string> yj;
    const char* drug_name;
    const char* form;
    const char* flags;
  };
  // Cases match by YJ prefix, by name, or both; two codes on one drug give the flags of both, as
  // the cold and chronic case giving IACK shows; codes that are empty, blank, too short, start
  // with a letter or use full-width digits match no prefix.
  const Case cases[] = {
      {"eye drop by name", {}, "ラタノプロスト点眼液", "eye_drop", "TCE"},
      {"inhaler by prefix 2259", {"2259707G1020"}, "", "inhaler", "TCH"},
      {"inhaler by prefix 2290", {"2290700G1020"}, "", "inhaler", "TCH"},
      {"inhaler by name", {}, "レルベア100エリプタ", "inhaler", "TCH"},
      {"antibiotic by prefix", {"6132005F1021"}, "錠", "internal_or_other", "IAB"},
      {"antibiotic by name", {}, "抗菌薬", "unknown", "IAB"},
      {"topical by prefix", {"2649729S1020"}, "", "topical", "T"},
      {"topical by 13 prefix", {"1329700Q1020"}, "", "topical", "T"},
      {"topical by name", {}, "ヘパリン類似物質クリーム", "topical", "T"},
      {"chronic by prefix", {"2149039F1030"}, "錠", "internal_or_other", "IC"},
      {"chronic by exact prefix", {"3969004F1020"}, "", "internal_or_other", "IC"},
      {"acute by prefix", {"1149019F1560"}, "", "internal_or_other", "IA"},
      {"acute by 4490", {"4490003F1020"}, "", "internal_or_other", "IA"},
      {"no usable prefix", {"", "  ", "123", "A1491234", "１２３４"}, "錠", "unknown", "I"},
      {"prefix after trimming", {"  2149039F1030 "}, "", "internal_or_other", "IC"},
      {"cold and chronic together", {"1180107D1131", "2189016F1020"}, "", "internal_or_other", "IACK"},
      {"cough from the name, chronic from 2190", {"2190001F1020"}, "咳止め", "internal_or_other", "IACK"},
      {"eye drop by 131 prefix", {"1319760Q1037"}, "", "eye_drop", "TCE"},
      {"Latin letters compared in lower case", {}, "PRN軟膏", "topical", "T"},
      // Rows of the published national drug master.
      {"antiviral granules under class 62", {"6250002D1024"}, "ゾビラックス顆粒４０％", "internal_or_other", "IAB"},
      {"diabetes tablets", {"3969004F1020"}, "ベイスン錠０．２　０．２ｍｇ", "internal_or_other", "IC"},
      {"stomach powder", {"2325003B2029"}, "ガスター散２％", "internal_or_other", "I"},
      {"master row without a YJ code", {""}, "キシロカインポンプスプレー８％（ＯＡ１～２歯）", "unknown", "I"},
  };
  // Both the dosage form and the whole flag string must match, so an extra flag fails a case as a
  // missing one does.
  for (const auto& c : cases) {
    const auto result = classify_drug(c.yj, c.drug_name);
    EXPECT_EQ(result.dosage_form, c.form) << c.name;
    EXPECT_EQ(flags(result), c.flags) << c.name;
  }
}

}  // namespace
}  // namespace tavrel
