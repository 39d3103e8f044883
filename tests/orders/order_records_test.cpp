/*
 * Checks how order recommendation rows and requests are read from and written to JSON: which keys
 * are required, which may be missing or null, and which values are refused. Rows start from a
 * sample written by to_json_text and parsed back, so the base case matches the writer's own
 * output, and edited removes or replaces one key per variant. Requests are read from literal text,
 * with one shared prediction block spliced into the order, export and PDF save requests.
 */
#include <gtest/gtest.h>

#include "orders/order_records.hpp"
#include "platform/json_stream.hpp"

namespace tavrel {
namespace {

// Writing and parsing back gives the exact key set and number forms the writer produces, such as
// 12.0 for forecastQuantity, which the text replacement at the end of the first test depends on.
Json sample_row() {
  OrderRecommendationRow row;
  row.drug_key = "yj:1124017F1037";
  row.drug_code = "620000001";
  row.yj_codes = {"1124017F1037"};
  row.drug_name = "アムロジピン錠5mg";
  row.unit = "錠";
  row.forecast_quantity = 12;
  row.required_quantity = 12;
  row.recommended_package_count = 1;
  row.recommended_order_quantity = 100;
  OrderPackageCandidate c;
  c.package_key = "sales:1";
  c.package_quantity = 100;
  c.package_unit = "錠";
  c.unit_matches = true;
  c.preferred = true;
  row.selected_package = c;
  row.package_candidates = {c};
  row.warning = "注意";
  return parse_json(to_json_text(row).value()).value();
}

// A nullopt erases the key, while any other value, including a JSON null, replaces it. j is taken
// by value, so the base row stays unchanged for the other cases.
Json edited(Json j, std::string_view key, std::optional<Json> value) {
  if (value) {
    j[std::string(key)] = *value;
  } else {
    j.erase(std::string(key));
  }
  return j;
}

TEST(OrderRecommendationRow, ReadingRules) {
  struct Case {
    const char* label;
    Json json;
    bool accepted;
  };
  const Json base = sample_row();
  // The rules differ per key. yjCodes may be missing but not null, warning must be present, the
  // current stock keys may be missing or null, confidence must be a known level, and the package
  // count must be a whole number of at least zero.
  const Case cases[] = {
      {"as written", base, true},
      {"without yjCodes", edited(base, "yjCodes", std::nullopt), true},
      {"yjCodes null", edited(base, "yjCodes", nullptr), false},
      {"without warning", edited(base, "warning", std::nullopt), false},
      {"stock keys missing", edited(edited(base, "currentStockQuantity", std::nullopt), "currentStockUnit", nullptr),
       true},
      {"selected package null", edited(base, "selectedPackage", nullptr), true},
      {"unknown confidence", edited(base, "confidence", "certain"), false},
      {"package count negative", edited(base, "recommendedPackageCount", -1), false},
      {"package count fractional", edited(base, "recommendedPackageCount", 1.5), false},
      {"unknown key ignored", edited(base, "note", "x"), true},
      {"candidate without preferred",
       edited(base, "packageCandidates", Json::array({edited(base["selectedPackage"], "preferred", std::nullopt)})),
       false},
  };
  for (const auto& c : cases) {
    // The reader's error message is streamed only on failure, to show which rule refused the row.
    auto read = read_stream_document<OrderRecommendationRow>(c.json.dump());
    EXPECT_EQ(read.has_value(), c.accepted) << c.label << ": " << (read ? "" : read.error().message);
  }
  // A missing yjCodes key is read as an empty list rather than refused.
  auto read = read_stream_document<OrderRecommendationRow>(edited(base, "yjCodes", std::nullopt).dump());
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->yj_codes.empty());
  EXPECT_EQ(read_stream_document<OrderRecommendationRow>(base.dump())->selected_package->package_key, "sales:1");
  // Round trip: written again as it was read.
  EXPECT_EQ(to_json_text(*read_stream_document<OrderRecommendationRow>(base.dump())).value(), base.dump());
  // A number beyond a double's range is refused, not read as infinity.
  std::string huge = base.dump();
  // 23 is the length of "forecastQuantity":12.0 including its quotes, so only the number is
  // swapped for one that overflows a double.
  huge.replace(huge.find("\"forecastQuantity\":12.0"), 23, "\"forecastQuantity\":1e999");
  EXPECT_FALSE(read_stream_document<OrderRecommendationRow>(huge));
}

TEST(OrderRequests, ReadingRules) {
  // This is a member, not an object. Each request wraps it in braces together with its own keys.
  const std::string prediction =
      R"("prediction":{"predictionStartDate":"2026-07-06","predictionEndDate":"2026-07-12","filePaths":[],)"
      R"("businessDayAdjustment":false,"includeAcute":false,"includePrn":false,"includeTopicalOnly":false,)"
      R"("businessDays":{"monday":true,"tuesday":true,"wednesday":true,"thursday":true,"friday":true,)"
      R"("saturday":false,"sunday":false},"safetyFactors":{"high":1.0,"medium":1.2,"low":1.5}})";
  const std::string order = "{" + prediction + R"(,"stockSnapshotId":"s1"})";
  struct Case {
    const char* label;
    std::string json;
    bool accepted;
  };
  // selectedPackageOverrides may be missing, in which case it is read as empty, but it may not be
  // null, and its values must be texts. stockSnapshotId must be a text, though an empty one is
  // accepted.
  const Case order_cases[] = {
      {"without overrides", order, true},
      {"with overrides", "{" + prediction + R"(,"stockSnapshotId":"s1","selectedPackageOverrides":{"yj:1":"sales:2"}})",
       true},
      {"overrides null", "{" + prediction + R"(,"stockSnapshotId":"s1","selectedPackageOverrides":null})", false},
      {"override value not text", "{" + prediction + R"(,"stockSnapshotId":"s1","selectedPackageOverrides":{"a":1}})",
       false},
      {"stock snapshot id null", "{" + prediction + R"(,"stockSnapshotId":null})", false},
      {"stock snapshot id missing", "{" + prediction + "}", false},
      {"prediction missing", R"({"stockSnapshotId":"s1"})", false},
      {"unknown key ignored", "{" + prediction + R"(,"stockSnapshotId":"","extra":[1]})", true},
  };
  for (const auto& c : order_cases) {
    EXPECT_EQ(read_json_text<OrderRecommendationRequest>(c.json).has_value(), c.accepted) << c.label;
  }
  auto read = read_json_text<OrderRecommendationRequest>(order);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->selected_package_overrides.empty());
  EXPECT_EQ(read->prediction.prediction_end_date, "2026-07-12");

  // Embeds a complete order request under recommendation. tail adds the decimal places key, or
  // nothing at all.
  auto export_request = [&](std::string_view tail) {
    return R"({"recommendation":)" + order + R"(,"outputDir":"/tmp","csvWithBom":true)" + std::string(tail) + "}";
  };
  // decimalPlaces is required and must lie from 0 to 255. Both 256 and -1 are refused.
  const Case export_cases[] = {
      {"complete", export_request(R"(,"decimalPlaces":255)"), true},
      {"zero places", export_request(R"(,"decimalPlaces":0)"), true},
      {"256 places", export_request(R"(,"decimalPlaces":256)"), false},
      {"-1 places", export_request(R"(,"decimalPlaces":-1)"), false},
      {"places missing", export_request(""), false},
  };
  for (const auto& c : export_cases) {
    EXPECT_EQ(read_json_text<OrderRecommendationExportRequest>(c.json).has_value(), c.accepted) << c.label;
  }

  // pdfBytes must be an array of numbers from 0 to 255, not a text. weeklyCockpitRunId may be
  // missing or null, but outputDir is required.
  const Case pdf_cases[] = {
      {"without run id", R"({"outputDir":"/tmp","pdfBytes":[37,80,68,70]})", true},
      {"run id null", R"({"outputDir":"/tmp","pdfBytes":[],"weeklyCockpitRunId":null})", true},
      {"run id", R"({"outputDir":"/tmp","pdfBytes":[255],"weeklyCockpitRunId":"weekly_cockpit_1"})", true},
      {"byte 256", R"({"outputDir":"/tmp","pdfBytes":[37,256]})", false},
      {"byte negative", R"({"outputDir":"/tmp","pdfBytes":[-1]})", false},
      {"bytes as text", R"({"outputDir":"/tmp","pdfBytes":"%PDF"})", false},
      {"output folder missing", R"({"pdfBytes":[]})", false},
  };
  for (const auto& c : pdf_cases) {
    EXPECT_EQ(read_json_text<OrderRecommendationPdfSaveRequest>(c.json).has_value(), c.accepted) << c.label;
  }
  // This is the case whose run id is an explicit null, which is read as an empty optional.
  auto pdf = read_json_text<OrderRecommendationPdfSaveRequest>(pdf_cases[1].json);
  ASSERT_TRUE(pdf);
  EXPECT_FALSE(pdf->weekly_cockpit_run_id);
}

}  // namespace
}  // namespace tavrel
