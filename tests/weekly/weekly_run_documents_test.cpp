// How a weekly run stores the data-quality report and the forecast-review
// rows it keeps: pinned byte for byte, in the pretty file form and in the
// compact form of a command's answer, and read back as the same records.
#include <gtest/gtest.h>

#include "weekly/weekly_documents_fixture.hpp"
#include "weekly/weekly_fixtures.hpp"

namespace tavrel {
namespace {

// The pretty form from the dataQuality key up to the summary key, with its two-space indent and
// trailing comma; the rows cover escaped quotes and a tab in a name, 1e-07, the shortest text that
// reads back as 0.30000000000000004, 1.0 written with its decimal point, and nulls for absent
// values.
constexpr std::string_view kStoredPretty = R"(  "dataQuality": {
    "status": "warning",
    "expectedMonths": [
      "2026-02",
      "2026-03",
      "2026-04"
    ],
    "availableMonths": [
      "2026-03",
      "2026-04"
    ],
    "issues": [
      {
        "code": "MISSING_RECEIPT_MONTH",
        "severity": "warning",
        "message": "この分析には2026年02月分が不足しています。",
        "count": 1,
        "months": [
          "2026-02"
        ]
      },
      {
        "code": "DUPLICATE_RECEIPT_FILE",
        "severity": "warning",
        "message": "同じ内容の.cyoファイルが選択されています。",
        "count": 2,
        "months": []
      },
      {
        "code": "DRUG_MASTER_NOT_CONFIGURED",
        "severity": "info",
        "message": "医薬品マスターが未設定です。",
        "count": 0,
        "months": []
      }
    ]
  },
  "forecastReview": {
    "evaluatedPeriodId": null,
    "shortfallCount": 0,
    "appropriateCount": 0,
    "excessCount": 0,
    "actualNoneCount": 0,
    "correctionProposalCount": 0
  },
  "forecastReviewRows": [
    {
      "drugCode": "620000001",
      "yjCodes": [
        "1149019F1020",
        "1149019F1021"
      ],
      "drugName": "ロキソ錠60mg",
      "unit": "錠",
      "predictedDemandQuantity": 40.5,
      "minimumStockQuantity": 12,
      "actualDispensedQuantity": 63.25,
      "differenceQuantity": 22.75,
      "differenceRate": 0.30000000000000004,
      "confidence": "medium",
      "baseSafetyFactor": 1.25,
      "status": "shortfall_tendency",
      "state": "evaluated",
      "reason": "実績が予測を上回りました。",
      "correctionProposal": {
        "drugCode": "620000001",
        "suggestedMultiplier": 1.2,
        "currentSafetyFactor": 1.25,
        "suggestedSafetyFactor": 1.5,
        "evidencePeriodCount": 3,
        "recommendation": "安全係数を上げる",
        "confidence": "high"
      },
      "approvedMultiplier": 1.1
    },
    {
      "drugCode": "620000002",
      "yjCodes": [],
      "drugName": "\"引用\"\t名",
      "unit": "g",
      "predictedDemandQuantity": 1e-07,
      "minimumStockQuantity": 0,
      "actualDispensedQuantity": null,
      "differenceQuantity": null,
      "differenceRate": null,
      "confidence": "exclude_by_default",
      "baseSafetyFactor": 1.0,
      "status": "not_evaluable",
      "state": "evaluated",
      "reason": "",
      "correctionProposal": null,
      "approvedMultiplier": null
    }
  ],
)";

// The same fragment as a command's answer prints it, with no whitespace at all; it must match
// kStoredPretty key for key and value for value.
constexpr std::string_view kAnswered = R"("dataQuality":{"status":"warning","expectedMonths":["2026-02","2026-03","2026-04"],"availableMonths":["2026-03","2026-04"],"issues":[{"code":"MISSING_RECEIPT_MONTH","severity":"warning","message":"この分析には2026年02月分が不足しています。","count":1,"months":["2026-02"]},{"code":"DUPLICATE_RECEIPT_FILE","severity":"warning","message":"同じ内容の.cyoファイルが選択されています。","count":2,"months":[]},{"code":"DRUG_MASTER_NOT_CONFIGURED","severity":"info","message":"医薬品マスターが未設定です。","count":0,"months":[]}]},"forecastReview":{"evaluatedPeriodId":null,"shortfallCount":0,"appropriateCount":0,"excessCount":0,"actualNoneCount":0,"correctionProposalCount":0},"forecastReviewRows":[{"drugCode":"620000001","yjCodes":["1149019F1020","1149019F1021"],"drugName":"ロキソ錠60mg","unit":"錠","predictedDemandQuantity":40.5,"minimumStockQuantity":12,"actualDispensedQuantity":63.25,"differenceQuantity":22.75,"differenceRate":0.30000000000000004,"confidence":"medium","baseSafetyFactor":1.25,"status":"shortfall_tendency","state":"evaluated","reason":"実績が予測を上回りました。","correctionProposal":{"drugCode":"620000001","suggestedMultiplier":1.2,"currentSafetyFactor":1.25,"suggestedSafetyFactor":1.5,"evidencePeriodCount":3,"recommendation":"安全係数を上げる","confidence":"high"},"approvedMultiplier":1.1},{"drugCode":"620000002","yjCodes":[],"drugName":"\"引用\"\t名","unit":"g","predictedDemandQuantity":1e-07,"minimumStockQuantity":0,"actualDispensedQuantity":null,"differenceQuantity":null,"differenceRate":null,"confidence":"exclude_by_default","baseSafetyFactor":1.0,"status":"not_evaluable","state":"evaluated","reason":"","correctionProposal":null,"approvedMultiplier":null}],)";

// The part of the run's text from the report to the group counts.
std::string_view review_part(std::string_view text, std::string_view first, std::string_view next) {
  // Takes the first occurrence of each marker, so the fragment runs from first up to but not
  // including next; if either is missing or next comes first the result is empty, which then fails
  // the comparison instead of reading out of range.
  const auto from = text.find(first);
  const auto to = text.find(next);
  if (from == std::string_view::npos || to == std::string_view::npos || to < from) return {};
  return text.substr(from, to - from);
}

TEST(WeeklyRunDocuments, StoredAsPinnedAndReadBack) {
  // The fixture run serves only as a frame; its report and review rows are swapped for the full
  // ones, which are the parts pinned below.
  auto run = testing::weekly_run({testing::order_line("yj:A")}, testing::at_millis(0));
  run.data_quality = testing::full_quality_report();
  run.forecast_review_rows = testing::full_review_rows();

  // A failed write stops the test here, before the text is dereferenced.
  const auto pretty = to_json_text(run, JsonStyle::pretty);
  ASSERT_TRUE(pretty);
  EXPECT_EQ(review_part(*pretty, "  \"dataQuality\"", "  \"summary\""), kStoredPretty);
  // Without a style argument the text takes the compact form pinned in kAnswered.
  const auto compact = to_json_text(run);
  ASSERT_TRUE(compact);
  EXPECT_EQ(review_part(*compact, "\"dataQuality\"", "\"summary\""), kAnswered);

  // Reading either text back must give a record equal to run, so every value pinned above, 1e-07
  // and the nulls included, survives the round trip unchanged.
  EXPECT_EQ(read_weekly_run_text(*pretty), run);
  EXPECT_EQ(read_weekly_run_text(*compact), run);
}

}  // namespace
}  // namespace tavrel
