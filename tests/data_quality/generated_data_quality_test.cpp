// The data-quality check over a generated pharmacy's claims files, with the
// copied file and the second pharmacy's file that the generator adds.
#include <cstdio>
#include <map>
#include <set>

#include "data_set.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

// Gives each test its own data directory and command calls through the DataDirTest base.
class GeneratedDataQuality : public testing::DataDirTest {};

TEST_F(GeneratedDataQuality, CopiesAndAnotherPharmacyAreReported) {
  // Generates the "small" profile under the test root. Failing to generate stops the test and
  // prints the error.
  auto set = datagen::generate_data_set({*datagen::profile_named("small"), 5}, root() / "data");
  ASSERT_TRUE(set.has_value()) << set.error();
  Json all = Json::array(), own = Json::array();
  std::set<std::string> months;
  for (const auto& f : set->claims_files) {
    const std::string path = (set->root / f.relative_path).string();
    all.push_back(path);
    // The first claims file decides which pharmacy counts as "own". Copies and other pharmacies'
    // files go only into the full list.
    if (!f.copy_of && f.pharmacy == set->claims_files.front().pharmacy) {
      own.push_back(path);
      // Turns the six-character claims month into the "YYYY-MM" form that the report uses.
      months.insert(f.month.substr(0, 4) + "-" + f.month.substr(4));
    }
  }
  // The own files must cover exactly three distinct months, matching the three history months
  // requested.
  ASSERT_EQ(months.size(), 3u);
  // The day after the last claims month, so that the three months are expected.
  const std::string last = *months.rbegin();
  const int year = std::stoi(last.substr(0, 4)), month = std::stoi(last.substr(5));
  char start[32];
  // A December month rolls over to January of the next year. For example, a last month of 2025-12
  // gives a start of 2026-01-01.
  std::snprintf(start, sizeof start, "%04d-%02d-01", month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1);

  // Sends a full request with the generated drug master, so the master issues depend only on the
  // files passed.
  auto analyze = [&](const Json& files) {
    Json q = {{"predictionStartDate", start}, {"predictionEndDate", start}, {"historyMonths", 3}, {"filePaths", files},
              {"drugMasterPath", (set->root / set->master.csv_path).string()}, {"businessDayAdjustment", false},
              {"includeAcute", false}, {"includePrn", false}, {"includeTopicalOnly", false},
              {"businessDays", {{"monday", true}, {"tuesday", true}, {"wednesday", true}, {"thursday", true},
                                {"friday", true}, {"saturday", false}, {"sunday", false}}},
              {"safetyFactors", {{"high", 1.0}, {"medium", 1.25}, {"low", 1.5}}}};
    auto answer = call("analyze_inventory_data_quality", Json{{"request", q}}.dump());
    EXPECT_TRUE(answer.ok) << answer.json;
    // An answer that cannot be parsed becomes a null Json, so the checks below fail instead of
    // throwing.
    return parse_json(answer.json).value_or(Json());
  };

  auto report = analyze(all);
  // With every file selected, the report is blocking, and all three months are both expected and
  // available.
  EXPECT_EQ(report["status"], "blocking");
  EXPECT_EQ(report["expectedMonths"], Json(std::vector<std::string>(months.begin(), months.end())));
  EXPECT_EQ(report["availableMonths"], report["expectedMonths"]);
  std::map<std::string, Json> issues;
  for (const auto& i : report["issues"]) issues[i["code"]] = i;
  EXPECT_FALSE(issues.contains("MISSING_RECEIPT_MONTH"));
  EXPECT_FALSE(issues.contains("DRUG_MASTER_NOT_CONFIGURED"));
  // Exactly one copied file is counted as a duplicate.
  EXPECT_EQ(issues["DUPLICATE_RECEIPT_FILE"]["count"], 1);
  EXPECT_EQ(issues["PHARMACY_DATA_MISMATCH"]["message"],
            "選択した.cyoに複数の薬局データが含まれる可能性があります。薬局ごとに分けて取り込んでください。");

  // The same pharmacy's originals alone must avoid both the duplicate and the mismatch issue, and
  // the report must not be blocking.
  report = analyze(own);
  EXPECT_NE(report["status"], "blocking") << report.dump();
  for (const auto& i : report["issues"]) {
    EXPECT_NE(i["code"], "DUPLICATE_RECEIPT_FILE");
    EXPECT_NE(i["code"], "PHARMACY_DATA_MISMATCH");
  }
}

}  // namespace
}  // namespace tavrel
