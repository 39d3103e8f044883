// Reading stored prediction snapshots: all or nothing, in one pass.
#include <gtest/gtest.h>

#include "prediction/snapshot_records.hpp"
#include "platform/json_stream.hpp"
#include "prediction/prediction_store_fixtures.hpp"

namespace tavrel {
namespace {

using testing::prediction_snapshot;

// Pretty-prints the snapshot, and .value() throws if writing fails.
std::string stored_text(const InventoryPredictionSnapshot& s) { return to_json_text(s, JsonStyle::pretty).value(); }

// The stored text of the fixture snapshot after an edit of its document.
template <class Edit>
std::string edited(Edit edit) {
  // Parses the fixture's stored text into a document, applies edit, and returns the document
  // dumped back to text.
  Json doc = parse_json(stored_text(prediction_snapshot("inventory_prediction_1", "2026-05-01T09:00:00+00:00")))
                 .value();
  edit(doc);
  return doc.dump();
}

Result<InventoryPredictionSnapshot> read(std::string_view text) {
  return read_stream_document<InventoryPredictionSnapshot>(text);
}

TEST(PredictionSnapshotReading, WrittenSnapshotReadsBackWhole) {
  const auto snapshot = prediction_snapshot("inventory_prediction_1", "2026-05-01T09:00:00+00:00", 2);
  const auto text = stored_text(snapshot);
  // The stored text starts with id and then generatedAt, and ends at the closing brace with no
  // newline.
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"inventory_prediction_1\",\n  \"generatedAt\": "));
  EXPECT_TRUE(text.ends_with("}"));
  auto back = read(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, snapshot);
  // White space after the record is fine.
  EXPECT_TRUE(read(text + " \n\t\r\n"));
}

TEST(PredictionSnapshotReading, MissingDefaultedAndNullWhenAbsentKeys) {
  // Removes the keys a snapshot may lack. They must read as 0, false, an empty list or absent,
  // including the summary counters and a warning's count and fileName.
  auto old = read(edited([](Json& d) {
    d.erase("processedEventCount");
    d.erase("reusableForPrediction");
    d.erase("processedEvents");
    d.erase("outputCsvFileName");
    auto& summary = d["summary"];
    summary.erase("cycleLearningAppliedCount");
    summary.erase("cycleLearningFallbackCount");
    summary.erase("seasonalCorrectionAppliedCount");
    summary.erase("suggestedEarlyWindowDays");
    d["warnings"][0].erase("count");
    d["warnings"][0].erase("fileName");
  }));
  ASSERT_TRUE(old) << old.error().message;
  EXPECT_EQ(old->processed_event_count, 0u);
  EXPECT_FALSE(old->reusable_for_prediction);
  EXPECT_TRUE(old->processed_events.empty());
  EXPECT_FALSE(old->output_csv_file_name);
  EXPECT_EQ(old->summary.cycle_learning_applied_count, 0u);
  EXPECT_FALSE(old->summary.suggested_early_window_days);
  EXPECT_FALSE(old->warnings[0].count);
  EXPECT_FALSE(old->warnings[0].file_name);
  // Writing it back adds the three keys with those values.
  EXPECT_NE(to_json_text(*old).value().find(R"("processedEventCount":0,"reusableForPrediction":false,"processedEvents":[])"),
            std::string::npos);

  auto event = read(edited([](Json& d) {
    auto& e = d["processedEvents"][0];
    for (const char* key : {"eventIdentityKey", "eventContentKey", "yjCodes", "dispensingDate", "receiptMonth",
                            "dispensedQuantity", "daysSupply"}) {
      e.erase(key);
    }
    // A double field accepts the integer 3, while a count written 3.0 is refused below.
    d["rows"][0]["predictedDemandQuantity"] = 3;
  }));
  ASSERT_TRUE(event) << event.error().message;
  const auto& e = event->processed_events[0];
  EXPECT_EQ(e.event_identity_key, "");
  EXPECT_EQ(e.event_content_key, "");
  EXPECT_TRUE(e.yj_codes.empty());
  EXPECT_FALSE(e.dispensing_date || e.receipt_month || e.dispensed_quantity || e.days_supply);
  EXPECT_EQ(event->rows[0].predicted_demand_quantity, 3.0);

  // An explicit null for a stored event's optional date reads as absent.
  auto nulls = read(edited([](Json& d) { d["processedEvents"][0]["dispensingDate"] = nullptr; }));
  ASSERT_TRUE(nulls) << nulls.error().message;
  EXPECT_FALSE(nulls->processed_events[0].dispensing_date);
}

TEST(PredictionSnapshotReading, AnyFaultFailsTheWholeFile) {
  struct Case {
    const char* label;
    std::string text;
  };
  // EXPECT_NE reports any fixture change that removes the searched text.
  auto replaced = [](std::string_view from, std::string_view to) {
    auto text = stored_text(prediction_snapshot("inventory_prediction_1", "2026-05-01T09:00:00+00:00"));
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string base = stored_text(prediction_snapshot("inventory_prediction_1", "2026-05-01T09:00:00+00:00"));
  // Any single fault fails the whole read. Examples are a repeated known key even with equal
  // values, a key with other capitals, 256 for the byte historyMonths, a byte-order mark, and a
  // malformed value under an unknown key, which is still parsed.
  const Case cases[] = {
      {"no id", edited([](Json& d) { d.erase("id"); })},
      {"row without warning", edited([](Json& d) { d["rows"][0].erase("warning"); })},
      {"no includeAcute", edited([](Json& d) { d.erase("includeAcute"); })},
      {"no safetyFactors", edited([](Json& d) { d.erase("safetyFactors"); })},
      {"identity key null", edited([](Json& d) { d["processedEvents"][0]["eventIdentityKey"] = nullptr; })},
      {"key twice with equal values", replaced(R"("includePrn": false,)", R"("includePrn": false, "includePrn": false,)")},
      {"other capitals", replaced(R"("drugCode": )", R"("DrugCode": )")},
      {"count written 3.0", edited([](Json& d) { d["rows"][0]["minimumStockQuantity"] = 3.0; })},
      {"historyMonths 256", edited([](Json& d) { d["historyMonths"] = 256; })},
      {"negative count", edited([](Json& d) { d["inputFileCount"] = -1; })},
      {"impossible date", edited([](Json& d) { d["processedEvents"][0]["dispensingDate"] = "2024-02-30"; })},
      {"confidence outside the enumeration", edited([](Json& d) { d["rows"][0]["confidence"] = "High"; })},
      {"warning code outside the enumeration", edited([](Json& d) { d["warnings"][0]["code"] = "FILE_SKIPPED"; })},
      {"warning without message", edited([](Json& d) { d["warnings"][0].erase("message"); })},
      {"trailing text", base + "x"},
      {"byte-order mark", "\xEF\xBB\xBF" + base},
      {"malformed unknown value", replaced(R"("id": )", R"("junk": [1,}, "id": )")},
  };
  for (const auto& c : cases) EXPECT_FALSE(read(c.text)) << c.label;
  // An unknown key may come twice.
  EXPECT_TRUE(read(replaced(R"("id": )", R"("x": 1, "x": 2, "id": )")));
}

TEST(PredictionSnapshotReading, ArrayFormsOfNestedRecords) {
  // Nested records may also be arrays of field values in key order. The 13-value summary stops
  // after historyMonths, so the later counters such as seasonal_correction_applied_count read as
  // 0.
  auto arrays = read(edited([](Json& d) {
    d["warnings"] = Json::parse(R"([["INVENTORY_UNKNOWN_DATE","日付不明",null,null]])");
    d["errors"] = Json::parse(R"([["READ_FAILED","読めません",null]])");
    d["safetyFactors"] = Json::parse("[1,1.25,1.5]");
    d["summary"] = Json::parse(R"([1,1,0,0,0,1,1,0,"2026-05-01","2026-05-07",0,0,3])");
  }));
  ASSERT_TRUE(arrays) << arrays.error().message;
  EXPECT_EQ(arrays->warnings[0].code, InventoryWarningCode::inventory_unknown_date);
  EXPECT_EQ(arrays->errors[0].code, ErrorCode::read_failed);
  EXPECT_EQ(arrays->safety_factors.medium, 1.25);
  EXPECT_EQ(arrays->summary.history_months, 3);
  EXPECT_EQ(arrays->summary.seasonal_correction_applied_count, 0u);

  // An array must hold every field, optional ones included: 3 for an error, 4 for a warning and 3
  // for the safety factors.
  EXPECT_FALSE(read(edited([](Json& d) { d["errors"] = Json::parse(R"([["READ_FAILED","x"]])"); })));
  EXPECT_FALSE(read(edited([](Json& d) { d["warnings"] = Json::parse(R"([["INVENTORY_UNKNOWN_DATE","x",null]])"); })));
  EXPECT_FALSE(read(edited([](Json& d) { d["safetyFactors"] = Json::parse("[1,1.25]"); })));
  // The object form may still leave the optional keys out.
  EXPECT_TRUE(read(edited([](Json& d) { d["errors"] = Json::parse(R"([{"code":"READ_FAILED","message":"x"}])"); })));
}

TEST(PredictionSnapshotRecords, ListingEntryFollowsTheStoredEvents) {
  auto s = prediction_snapshot("inventory_prediction_1", "2026-05-01T09:00:00+00:00", 3);
  s.processed_event_count = 0;
  s.reusable_for_prediction = false;
  // With stored events present, the entry takes its count from the list, 3, and marks it reusable
  // even though the record says 0 and false.
  auto entry = snapshot_summary(s);
  EXPECT_EQ(entry.processed_event_count, 3u);
  EXPECT_TRUE(entry.reusable_for_prediction);
  EXPECT_EQ(to_json_text(entry).value(),
            R"({"id":"inventory_prediction_1","generatedAt":"2026-05-01T09:00:00+00:00","predictionStartDate":"2026-05-01",)"
            R"("predictionEndDate":"2026-05-07","earlyWindowDays":0,"lateWindowDays":0,"historyMonths":3,"inputFileCount":2,)"
            R"("processedFileCount":2,"exportedDrugCount":1,"warningCount":1,"errorCount":0,"outputCsvFileName":null,)"
            R"("reportFileName":null,"appVersion":"1.2.3","processedEventCount":3,"reusableForPrediction":true})");
  s.processed_events.clear();
  s.processed_event_count = 5;
  s.reusable_for_prediction = true;
  // With no stored events, the entry keeps the recorded count 5 but is not reusable.
  entry = snapshot_summary(s);
  EXPECT_EQ(entry.processed_event_count, 5u);
  EXPECT_FALSE(entry.reusable_for_prediction);
}

// The export request wraps a prediction request. snapshotId may be absent or null, while
// decimalPlaces is required and must be a whole number up to 255, so 2.5 and 256 are refused.
TEST(PredictionSnapshotRecords, ExportRequestReading) {
  const std::string prediction =
      R"({"predictionStartDate":"2026-05-01","predictionEndDate":"2026-05-07","filePaths":[],"businessDayAdjustment":true,)"
      R"("includeAcute":true,"includePrn":false,"includeTopicalOnly":true,"businessDays":{"monday":true,"tuesday":true,)"
      R"("wednesday":true,"thursday":true,"friday":true,"saturday":true,"sunday":false},"safetyFactors":{"high":1,"medium":1.25,"low":1.5}})";
  auto with = [&](std::string_view rest) {
    return read_json_text<InventoryPredictionExportRequest>(R"({"prediction":)" + prediction + std::string(rest) + "}");
  };
  auto plain = with(R"(,"outputDir":"/tmp","csvWithBom":true,"decimalPlaces":2)");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_FALSE(plain->snapshot_id);
  EXPECT_EQ(plain->decimal_places, 2);
  auto null_id = with(R"(,"snapshotId":null,"outputDir":"/tmp","csvWithBom":false,"decimalPlaces":0)");
  ASSERT_TRUE(null_id) << null_id.error().message;
  EXPECT_FALSE(null_id->snapshot_id);
  EXPECT_EQ(with(R"(,"outputDir":"/tmp","csvWithBom":true)").error().message, "missing field `decimalPlaces`");
  EXPECT_FALSE(with(R"(,"outputDir":"/tmp","csvWithBom":true,"decimalPlaces":2.5)"));
  EXPECT_FALSE(with(R"(,"outputDir":"/tmp","csvWithBom":true,"decimalPlaces":256)"));
}

}  // namespace
}  // namespace tavrel
