/*
 * Checks how prediction records read from and write to JSON, and how codes convert between the
 * prediction and claims/command sides. The records covered are requests, rows, summaries,
 * responses, warnings, errors and stored events. Each test builds a record and writes it with
 * to_json_text, or builds text and reads it with read_json_text or read_stream_document, then
 * compares the exact text or the fields. Edited inputs come from find/replace on fixed JSON
 * literals, so each replace length must equal the length of the text it finds. Stored-event tests
 * also convert to and from InventoryEvent, including the fallbacks used when keys are empty.
 */
#include "prediction/prediction_records.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "records/error_conversion.hpp"
#include "claims/stored_event.hpp"
#include "platform/json_stream.hpp"

namespace tavrel {
namespace {

// Returns the compact JSON text, or on a write failure the failure reason in angle brackets. An
// EXPECT_EQ against expected JSON then shows the reason in its message instead of throwing.
template <class T>
std::string compact(const T& value) {
  auto text = to_json_text(value);
  return text ? *text : "<" + text.error().reason + ">";
}

// The nine keys a request cannot do without.
constexpr const char* kMinimalRequest =
    R"({"predictionStartDate":"2026-05-01","predictionEndDate":"2026-05-07","filePaths":[],)"
    R"("businessDayAdjustment":true,"includeAcute":true,"includePrn":false,"includeTopicalOnly":true,)"
    R"("businessDays":{"monday":true,"tuesday":true,"wednesday":true,"thursday":true,"friday":true,"saturday":true,"sunday":false},)"
    R"("safetyFactors":{"high":1,"medium":1.25,"low":1.5}})";

// Puts extra right after the opening brace and follows it with a comma, so extra must be whole
// "key":value pairs with no trailing comma. For example request_with(R"("historyMonths":0)") gives
// {"historyMonths":0,"predictionStartDate":...}.
std::string request_with(std::string_view extra) {
  std::string text = kMinimalRequest;
  text.insert(1, std::string(extra) + ",");
  return text;
}

// Keys left out take their defaults: both windows 0, history_months 1, the three use_ flags true,
// the id lists empty and drug_master_path absent. A fuller request then reads every given value
// and skips unknownKey with its nested object.
TEST(PredictionRequest, DefaultsForMissingKeys) {
  auto r = read_json_text<InventoryPredictionRequest>(kMinimalRequest);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->early_window_days, 0);
  EXPECT_EQ(r->late_window_days, 0);
  EXPECT_EQ(r->history_months, 1);
  EXPECT_TRUE(r->saved_dataset_ids.empty());
  EXPECT_TRUE(r->saved_snapshot_ids.empty());
  EXPECT_FALSE(r->drug_master_path.has_value());
  EXPECT_TRUE(r->use_approved_corrections);
  EXPECT_TRUE(r->use_visit_cycle_learning);
  EXPECT_TRUE(r->use_approved_seasonal_corrections);
  EXPECT_FALSE(r->include_prn);
  EXPECT_FALSE(r->business_days.sunday);
  EXPECT_EQ(r->safety_factors, (SafetyFactors{1.0, 1.25, 1.5}));

  // lateWindowDays 255 is the largest value a byte holds, the type the refusal messages name
  // ("expected u8"), so the upper bound is shown to read.
  auto full = read_json_text<InventoryPredictionRequest>(request_with(
      R"("historyMonths":3,"earlyWindowDays":2,"lateWindowDays":255,"savedDatasetIds":["d"],"savedSnapshotIds":["s"],)"
      R"("drugMasterPath":"/m.zip","useApprovedCorrections":false,"useVisitCycleLearning":false,)"
      R"("useApprovedSeasonalCorrections":false,"unknownKey":{"x":[1]})"));
  ASSERT_TRUE(full.has_value()) << full.error().message;
  EXPECT_EQ(full->history_months, 3);
  EXPECT_EQ(full->late_window_days, 255);
  EXPECT_EQ(full->saved_dataset_ids, std::vector<std::string>{"d"});
  EXPECT_EQ(full->drug_master_path, "/m.zip");
  EXPECT_FALSE(full->use_approved_corrections || full->use_visit_cycle_learning ||
               full->use_approved_seasonal_corrections);
  // Zero months reads; the pipeline refuses it later.
  EXPECT_EQ(read_json_text<InventoryPredictionRequest>(request_with(R"("historyMonths":0)"))->history_months, 0);
  // An explicit null for drugMasterPath reads as absent, while a null for a defaulted boolean such
  // as useVisitCycleLearning is refused in Refusals.
  EXPECT_FALSE(read_json_text<InventoryPredictionRequest>(request_with(R"("drugMasterPath":null)"))
                   ->drug_master_path.has_value());
}

// Each case must fail, and its message must contain the reason substring, so these substrings are
// tied to the reader's message wording.
TEST(PredictionRequest, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  std::string no_low = kMinimalRequest;
  // 10 is the length of ,"low":1.5 and 15 the length of ,"sunday":false and of "filePaths":[], so
  // each whole pair goes together with its comma.
  no_low.replace(no_low.find(R"(,"low":1.5)"), 10, "");
  std::string no_sunday = kMinimalRequest;
  no_sunday.replace(no_sunday.find(R"(,"sunday":false)"), 15, "");
  std::string no_paths = kMinimalRequest;
  no_paths.replace(no_paths.find(R"("filePaths":[],)"), 15, "");
  // In "a key given twice", request_with puts a second filePaths before the existing one. "months
  // above a byte" uses 300, which exceeds 255.
  const Case cases[] = {
      {"fractional months", request_with(R"("historyMonths":3.5)"), "expected u8"},
      {"months above a byte", request_with(R"("historyMonths":300)"), "invalid value: integer `300`, expected u8"},
      {"negative window", request_with(R"("earlyWindowDays":-1)"), "expected u8"},
      {"null for a defaulted key", request_with(R"("useVisitCycleLearning":null)"), "invalid type: null"},
      {"factors without low", no_low, "missing field `low`"},
      {"weekdays without sunday", no_sunday, "missing field `sunday`"},
      {"first missing key in order", no_paths, "missing field `filePaths`"},
      {"a key given twice", request_with(R"("filePaths":[])"), "duplicate field `filePaths`"},
      {"not an object", "[]", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = read_json_text<InventoryPredictionRequest>(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.name << ": " << r.error().message;
  }
}

// Leaves inherited_days_supply and warning at their defaults, which kSampleRowJson shows written
// as null and "".
InventoryPredictionRow sample_row() {
  InventoryPredictionRow row;
  row.drug_code = "620000001";
  row.yj_codes = {"1319760Q1037"};
  row.drug_name = "点眼液";
  row.unit = "mL";
  row.predicted_demand_quantity = 12.5;
  row.minimum_stock_quantity = 14;
  row.confidence = Confidence::exclude_by_default;
  row.predicted_patient_count = 2;
  row.predicted_episode_count = 3;
  row.prediction_method = PredictionMethod::hybrid_max;
  row.recent_usage_buffer_quantity = 0.0;
  row.minimum_stock_basis = MinimumStockBasis::recent30d_one_week_buffer;
  row.main_reason = "理由";
  row.generated_at = "2026-05-01T00:00:00+00:00";
  row.app_version = "1.2.3";
  return row;
}

// Holds every key in writing order, with enums as their lower-case names. The double
// recentUsageBufferQuantity keeps its 0.0, while the count minimumStockQuantity is a bare integer.
constexpr const char* kSampleRowJson =
    R"({"drugCode":"620000001","yjCodes":["1319760Q1037"],"drugName":"点眼液","unit":"mL",)"
    R"("predictedDemandQuantity":12.5,"minimumStockQuantity":14,"confidence":"exclude_by_default",)"
    R"("predictedPatientCount":2,"predictedEpisodeCount":3,"predictionMethod":"hybrid_max","inheritedDaysSupply":null,)"
    R"("recentUsageBufferQuantity":0.0,"minimumStockBasis":"recent30d_one_week_buffer","mainReason":"理由","warning":"",)"
    R"("generatedAt":"2026-05-01T00:00:00+00:00","appVersion":"1.2.3"})";

TEST(PredictionRecords, RowWritesEveryKeyInOrderAndReadsBack) {
  // Writing must match the literal byte for byte, and reading it back must give a row equal to
  // sample_row.
  EXPECT_EQ(compact(sample_row()), kSampleRowJson);
  auto back = read_stream_document<InventoryPredictionRow>(kSampleRowJson);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, sample_row());

  std::string without = kSampleRowJson;
  // 27 is the length of both removed pairs, commas included. Reading still succeeds, so
  // inheritedDaysSupply defaults to absent and yjCodes to an empty list.
  without.replace(without.find(R"("inheritedDaysSupply":null,)"), 27, "");
  without.replace(without.find(R"("yjCodes":["1319760Q1037"],)"), 27, "");
  auto read = read_stream_document<InventoryPredictionRow>(without);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_FALSE(read->inherited_days_supply.has_value());
  EXPECT_TRUE(read->yj_codes.empty());

  std::string capital = kSampleRowJson;
  // 18 is the length of exclude_by_default. Variant names match exactly, so "High" is refused, and
  // the message ends with a line and column position.
  capital.replace(capital.find("exclude_by_default"), 18, "High");
  auto refused = read_stream_document<InventoryPredictionRow>(capital);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message.starts_with("unknown variant `High` at line 1 column ")) << refused.error().message;

  std::string fractional = kSampleRowJson;
  // 25 is the length of "minimumStockQuantity":14. Writing the count as 14.0 is refused even
  // though the value is whole.
  fractional.replace(fractional.find(R"("minimumStockQuantity":14)"), 25, R"("minimumStockQuantity":14.0)");
  EXPECT_FALSE(read_stream_document<InventoryPredictionRow>(fractional).has_value());

  auto row = sample_row();
  // With a NaN demand and a negative inherited days supply, to_json_text must return an error
  // rather than any text.
  row.inherited_days_supply = -3;
  row.predicted_demand_quantity = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(to_json_text(row).has_value());  // never written as null
}

// A default response writes success false, snapshotId null, an empty rows list, every summary
// counter 0 and both suggested windows null. Each warning carries fileName and count even when
// unset, and the error keeps its fileName.
TEST(PredictionRecords, SummaryAndResponse) {
  InventoryPredictionResponse response;
  response.summary.prediction_start_date = "2026-05-01";
  response.summary.prediction_end_date = "2026-05-07";
  response.summary.history_months = 3;
  // make sets only code and message, so fileName and count come out null in the expected text.
  response.warnings.push_back(InventoryWarning::make(InventoryWarningCode::drug_master_not_configured, "w"));
  response.errors.push_back(Error{ErrorCode::file_not_found, "e", "a.cyo"});
  EXPECT_EQ(compact(response),
            R"({"success":false,"snapshotId":null,"rows":[],"summary":{"inputFileCount":0,"processedFileCount":0,)"
            R"("totalRecordCount":0,"extractedEventCount":0,"predictedEventCount":0,"exportedDrugCount":0,)"
            R"("warningCount":0,"errorCount":0,"predictionStartDate":"2026-05-01","predictionEndDate":"2026-05-07",)"
            R"("earlyWindowDays":0,"lateWindowDays":0,"historyMonths":3,"cycleLearningAppliedCount":0,)"
            R"("cycleLearningFallbackCount":0,"suggestedEarlyWindowDays":null,"suggestedLateWindowDays":null,)"
            R"("seasonalCorrectionAppliedCount":0},)"
            R"("warnings":[{"code":"DRUG_MASTER_NOT_CONFIGURED","message":"w","fileName":null,"count":null}],)"
            R"("errors":[{"code":"FILE_NOT_FOUND","message":"e","fileName":"a.cyo"}]})");

  // An older summary without the later counters reads them as 0 and null.
  auto summary = read_stream_document<InventoryPredictionSummary>(
      R"({"inputFileCount":1,"processedFileCount":1,"totalRecordCount":9,"extractedEventCount":3,)"
      R"("predictedEventCount":2,"exportedDrugCount":1,"warningCount":0,"errorCount":0,)"
      R"("predictionStartDate":"x","predictionEndDate":"y","earlyWindowDays":1,"lateWindowDays":2,"historyMonths":3,)"
      R"("suggestedLateWindowDays":4})");
  // The counters missing from the input read as 0, suggestedEarlyWindowDays as absent, and the
  // given suggestedLateWindowDays as 4.
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(summary->total_record_count, 9u);
  EXPECT_EQ(summary->cycle_learning_applied_count, 0u);
  EXPECT_FALSE(summary->suggested_early_window_days.has_value());
  EXPECT_EQ(summary->suggested_late_window_days, 4);

  // The pretty style indents by two spaces, writes ": " after each key and ends at the closing
  // brace with no newline.
  EXPECT_EQ(to_json_text(BusinessDaysConfig{true, true, true, true, true, true, false}, JsonStyle::pretty).value(),
            "{\n  \"monday\": true,\n  \"tuesday\": true,\n  \"wednesday\": true,\n  \"thursday\": true,\n"
            "  \"friday\": true,\n  \"saturday\": true,\n  \"sunday\": false\n}");
  // A double that is whole, such as low 1.0, is written with its decimal point.
  EXPECT_EQ(compact(SafetyFactors{1.1, 1.25, 1.0}), R"({"high":1.1,"medium":1.25,"low":1.0})");
}

// A warning reads with its keys in any order and skips the unknown "extra". FILE_SKIPPED is not an
// inventory warning code, and a warning without a message is refused.
TEST(PredictionRecords, ErrorAndWarningRecords) {
  auto w = read_stream_document<InventoryWarning>(R"({"message":"m","code":"INVENTORY_MISSING_QUANTITY","extra":1})");
  ASSERT_TRUE(w.has_value()) << w.error().message;
  EXPECT_EQ(*w, InventoryWarning::make(InventoryWarningCode::inventory_missing_quantity, "m"));
  EXPECT_EQ(compact(*w), R"({"code":"INVENTORY_MISSING_QUANTITY","message":"m","fileName":null,"count":null})");
  EXPECT_FALSE(read_stream_document<InventoryWarning>(R"({"code":"FILE_SKIPPED","message":"m"})").has_value());
  EXPECT_FALSE(read_stream_document<InventoryWarning>(R"({"code":"DRUG_MASTER_NOT_FOUND"})").has_value());

  // SNAPSHOT_NOT_REUSABLE is a valid Error code but FILE_SKIPPED is not, and a null fileName
  // writes back as null.
  auto e = read_stream_document<Error>(R"({"code":"SNAPSHOT_NOT_REUSABLE","message":"m","fileName":null})");
  ASSERT_TRUE(e.has_value()) << e.error().message;
  EXPECT_EQ(compact(*e), R"({"code":"SNAPSHOT_NOT_REUSABLE","message":"m","fileName":null})");
  EXPECT_FALSE(read_stream_document<Error>(R"({"code":"FILE_SKIPPED","message":"m"})").has_value());
}

TEST(InventoryConversions, PredictionFailuresAnsweredWithShellCodes) {
  // A command answers a prediction failure with the shell's code for it, its
  // message kept and its file dropped.
  using C = ErrorCode;
  // Codes both sides share map to themselves. Prediction-only codes fold into shell codes: period,
  // history-months and snapshot-not-reusable become parse_failed, the secret key becomes
  // output_write_failed and snapshot_not_found becomes file_not_found.
  const std::pair<C, C> table[] = {
      {C::invalid_extension, C::invalid_extension},
      {C::file_not_found, C::file_not_found},
      {C::encoding_detection_failed, C::encoding_detection_failed},
      {C::read_failed, C::read_failed},
      {C::parse_failed, C::parse_failed},
      {C::output_write_failed, C::output_write_failed},
      {C::unsafe_output_detected, C::unsafe_output_detected},
      {C::invalid_prediction_period, C::parse_failed},
      {C::invalid_history_months, C::parse_failed},
      {C::secret_key_unavailable, C::output_write_failed},
      {C::snapshot_not_found, C::file_not_found},
      {C::snapshot_not_reusable, C::parse_failed},
  };
  // Each Error is given file "f", and the expected CommandError has none, which shows the file is
  // dropped while the message passes through unchanged.
  for (auto [from, to] : table) {
    EXPECT_EQ(command_record(Error{from, "保存済み予測データが見つかりませんでした。", "f"}),
              CommandError::make(to, "保存済み予測データが見つかりませんでした。"))
        << enum_name(from);
  }
}

// Both directions map several codes onto one, so the two tables are not inverses of each other.
TEST(InventoryConversions, WarningsBothWays) {
  using W = WarningCode;
  using IW = InventoryWarningCode;
  const std::pair<W, IW> into_prediction[] = {
      {W::drug_master_not_configured, IW::drug_master_not_configured},
      {W::drug_master_not_found, IW::drug_master_not_found},
      {W::duplicate_drug_merged, IW::inventory_duplicate_event_skipped},
      {W::saved_conversion_data_merged, IW::inventory_duplicate_event_skipped},
      {W::unsupported_line_format, IW::inventory_snapshot_save_failed},
      {W::file_skipped, IW::inventory_snapshot_save_failed},
      {W::unknown_record_type, IW::inventory_snapshot_save_failed},
  };
  for (auto [from, to] : into_prediction) {
    // The result keeps message, file and count, while the third SafeWarning field ("target") does
    // not appear in it.
    SafeWarning claims{from, "m", "target", "f.cyo", 4};
    EXPECT_EQ(inventory_warning_from_safe_warning(claims), (InventoryWarning{to, "m", "f.cyo", 4})) << enum_name(from);
  }
  const std::pair<IW, W> into_claims[] = {
      {IW::drug_master_not_configured, W::drug_master_not_configured},
      {IW::drug_master_not_found, W::drug_master_not_found},
      {IW::inventory_duplicate_event_skipped, W::duplicate_drug_merged},
      {IW::unsupported_line_format, W::file_skipped},
      {IW::inventory_snapshot_save_failed, W::file_skipped},
      {IW::inventory_missing_quantity, W::file_skipped},
  };
  for (auto [from, to] : into_claims) {
    // An inventory warning without file or count gives a SafeWarning whose three optional fields
    // are all nullopt.
    EXPECT_EQ(safe_warning_from_inventory_warning(InventoryWarning{from, "m", std::nullopt, std::nullopt}),
              (SafeWarning{to, "m", std::nullopt, std::nullopt, std::nullopt}))
        << enum_name(from);
  }
  // A round trip does not come back to where it started.
  SafeWarning merged{W::saved_conversion_data_merged, "m", std::nullopt, std::nullopt, std::nullopt};
  // saved_conversion_data_merged becomes inventory_duplicate_event_skipped, which converts back to
  // duplicate_drug_merged.
  EXPECT_EQ(safe_warning_from_inventory_warning(inventory_warning_from_safe_warning(merged)).code,
            W::duplicate_drug_merged);
}

// ---- stored events -------------------------------------------------------

StoredInventoryEvent bare_stored_event() {
  // The dedup and content keys are both "c" and the identity key is "i". When identity and content
  // are emptied, the fallback value "c" can only have come from the dedup key.
  StoredInventoryEvent e;
  e.stored_patient_key = "p";
  e.stored_episode_key = "e";
  e.event_dedup_key = "c";
  e.event_identity_key = "i";
  e.event_content_key = "c";
  e.drug_code = "610000001";
  e.usage_type = "scheduled";
  e.dosage_form = "unknown";
  e.is_internal_medicine = true;
  return e;
}

// Expected compact form of bare_stored_event: absent optionals are written null, while the empty
// yjCodes, drugName, unit and every flag are still written.
constexpr const char* kBareStoredJson =
    R"({"storedPatientKey":"p","storedEpisodeKey":"e","eventDedupKey":"c","eventIdentityKey":"i","eventContentKey":"c",)"
    R"("dispensingDate":null,"receiptMonth":null,"drugCode":"610000001","yjCodes":[],"drugName":"","unit":"",)"
    R"("dispensedQuantity":null,"daysSupply":null,"usageType":"scheduled","dosageForm":"unknown",)"
    R"("isInternalMedicine":true,"isTopical":false,"isPrnCandidate":false,"isAcuteCandidate":false,)"
    R"("isChronicCandidate":false,"isAntibioticCandidate":false,"isColdMedicineCandidate":false,)"
    R"("chronicEyeDropCandidate":false,"inhalerCandidate":false})";

// Finds "key": and the first ',' or '}' after its colon, then erases from the key through that
// comma, or up to the brace when there is none.
std::string without_key(std::string text, std::string_view key) {
  const auto at = text.find("\"" + std::string(key) + "\":");
  const auto end = text.find_first_of(",}", text.find(':', at));
  // Values here hold no commas except lists, which are not removed this way.
  text.erase(at, end - at + (text[end] == ',' ? 1 : 0));
  return text;
}

TEST(StoredEvents, JsonFormWithAbsentValues) {
  // The bare event must write exactly as kBareStoredJson and read back equal. A full event written
  // pretty must show the date as YYYY-MM-DD text and the quantity as 28.0.
  EXPECT_EQ(compact(bare_stored_event()), kBareStoredJson);
  auto back = read_stream_document<StoredInventoryEvent>(kBareStoredJson);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, bare_stored_event());

  auto full = bare_stored_event();
  full.dispensing_date = Date{std::chrono::year{2026}, std::chrono::May, std::chrono::day{12}};
  full.receipt_month = "202605";
  full.dispensed_quantity = 28.0;
  full.days_supply = 14;
  full.yj_codes = {"2149039F1030"};
  const auto pretty = to_json_text(full, JsonStyle::pretty).value();
  EXPECT_NE(pretty.find("\n  \"dispensingDate\": \"2026-05-12\",\n  \"receiptMonth\": \"202605\",\n"),
            std::string::npos);
  EXPECT_NE(pretty.find("\n  \"dispensedQuantity\": 28.0,\n  \"daysSupply\": 14,\n"), std::string::npos);
  EXPECT_EQ(read_stream_document<StoredInventoryEvent>(pretty).value(), full);
}

TEST(StoredEvents, ReadingRules) {
  // Written before the identity and content keys existed.
  std::string older =
      without_key(without_key(without_key(kBareStoredJson, "eventIdentityKey"), "eventContentKey"), "yjCodes");
  auto read = read_stream_document<StoredInventoryEvent>(older);
  ASSERT_TRUE(read.has_value()) << read.error().message << older;
  EXPECT_EQ(read->event_identity_key, "");
  EXPECT_EQ(read->event_content_key, "");
  // With both keys empty, to_event fills identity_key and content_key from the dedup key "c".
  const auto event = read->to_event();
  EXPECT_EQ(event.identity_key, "c");
  EXPECT_EQ(event.content_key, "c");

  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  std::string impossible_date = kBareStoredJson;
  impossible_date.replace(impossible_date.find(R"("dispensingDate":null)"), 21, R"("dispensingDate":"2024-02-30")");
  std::string null_identity = kBareStoredJson;
  null_identity.replace(null_identity.find(R"("eventIdentityKey":"i")"), 22, R"("eventIdentityKey":null)");
  // drugCode comes before unit in key order, so with both removed only drugCode is named. The bad
  // date's text appears in the error message.
  const Case cases[] = {
      {"a flag has no default", without_key(kBareStoredJson, "isTopical"), "missing field `isTopical`"},
      {"first missing in order", without_key(without_key(kBareStoredJson, "unit"), "drugCode"),
       "missing field `drugCode`"},
      {"impossible date", impossible_date, "2024-02-30"},
      {"null identity key", null_identity, "invalid type: null"},
      {"duplicate key", std::string(kBareStoredJson).insert(1, R"("drugCode":"x",)"), "duplicate field `drugCode`"},
      {"not an object", "\"event\"", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = read_stream_document<StoredInventoryEvent>(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.name << ": " << r.error().message;
  }
  // An unknown key is skipped even when its value nests a list holding an object, and the event
  // equals the bare one.
  auto extra = read_stream_document<StoredInventoryEvent>(std::string(kBareStoredJson).insert(1, R"("later":[1,{}],)"));
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(*extra, bare_stored_event());
}

// Key texts are kept exactly as written, and only the 64-character lower-case hex text counts as a
// digest. Upper case, 63 characters, an unhashed identity and an empty content key are all kept
// verbatim. read_json_text and read_stream_document with kDocumentRules must agree, and writing
// must reproduce the text.
TEST(StoredEvents, KeysOfEveryFormReadAndWriteAsTheirTexts) {
  const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string capitals = digest;
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string text = kBareStoredJson;
  // Replaces everything between the opening quote after "key":" and the next quote, so the current
  // value must be a string holding no quote.
  auto set_key = [&](std::string_view key, std::string_view value) {
    const std::string field = "\"" + std::string(key) + "\":\"";
    const auto at = text.find(field) + field.size();
    text.replace(at, text.find('"', at) - at, value);
  };
  set_key("storedPatientKey", digest);
  set_key("storedEpisodeKey", capitals);           // not a digest's text: kept as it is
  set_key("eventDedupKey", digest.substr(1));      // likewise
  set_key("eventIdentityKey", "P|E|610000001|2");  // an unhashed identity
  set_key("eventContentKey", "");                  // written before content keys existed

  auto by_document = read_json_text<StoredInventoryEvent>(text);
  auto by_stream = read_stream_document<StoredInventoryEvent>(text, kDocumentRules);
  ASSERT_TRUE(by_document.has_value()) << by_document.error().message;
  ASSERT_TRUE(by_stream.has_value()) << by_stream.error().message;
  EXPECT_EQ(*by_stream, *by_document);
  EXPECT_TRUE(by_document->stored_patient_key.is_digest());
  EXPECT_EQ(by_document->stored_episode_key, capitals);
  EXPECT_TRUE(by_document->event_content_key.empty());
  EXPECT_EQ(compact(*by_document), text);

  // An escaped digit reads as the digit; a key that is no string is refused.
  std::string escaped = text;
  escaped.replace(escaped.find(digest), 1, "\\u0030");
  EXPECT_EQ(read_json_text<StoredInventoryEvent>(escaped).value(), *by_document);
  EXPECT_EQ(read_stream_document<StoredInventoryEvent>(escaped, kDocumentRules).value(), *by_document);
  std::string number = text;
  // Replaces the quoted digest, its 64 characters plus 2 quotes, with a bare 7, which both readers
  // refuse with "expected a string".
  number.replace(number.find("\"" + digest + "\""), digest.size() + 2, "7");
  EXPECT_NE(read_json_text<StoredInventoryEvent>(number).error().message.find("expected a string"), std::string::npos);
  EXPECT_NE(read_stream_document<StoredInventoryEvent>(number, kDocumentRules).error().message.find("expected a string"),
            std::string::npos);
}

TEST(StoredEvents, ConversionsWithTheInMemoryEvent) {
  InventoryEvent a;
  a.patient_key = "P";
  a.episode_key = "E";
  a.drug_code = "D";
  a.drug_line_ordinal = 2;
  a.content_key = "C";
  a.days_supply = 7;
  a.topical_only_episode = true;  // per-prediction values are not stored
  a.recent_usage_buffer = 3.0;
  // unkeyed lacks a content key. b gets its own identity key and drug code so its stored form is
  // distinguishable from a's.
  InventoryEvent unkeyed = a;
  unkeyed.content_key.reset();
  InventoryEvent b = a;
  b.identity_key = "I";
  b.drug_code = "D2";

  // Only 2 of the 3 events are stored, and stored[0] and stored[1] come from a and b, so the event
  // without a content key is left out.
  const auto stored = stored_events_from({a, unkeyed, b});
  ASSERT_EQ(stored.size(), 2u);
  // With no identity key, the stored identity is patient|episode|drug|ordinal joined by '|', here
  // "P|E|D|2".
  EXPECT_EQ(stored[0].event_identity_key, "P|E|D|2");  // the fallback, unhashed
  EXPECT_EQ(stored[0].event_dedup_key, "C");
  EXPECT_EQ(stored[0].event_content_key, "C");
  EXPECT_EQ(stored[1].event_identity_key, "I");
  EXPECT_EQ(stored[1].drug_code, "D2");

  // to_event resets the ordinal, the topical-only flag and the buffer but keeps days_supply, and
  // from_event of the result gives back stored[1].
  const auto rebuilt = stored[1].to_event();
  EXPECT_EQ(rebuilt.drug_line_ordinal, 0u);
  EXPECT_FALSE(rebuilt.topical_only_episode);
  EXPECT_EQ(rebuilt.recent_usage_buffer, 0.0);
  EXPECT_EQ(rebuilt.days_supply, 7);
  EXPECT_EQ(StoredInventoryEvent::from_event(rebuilt), stored[1]);

  auto older = stored[1];
  older.event_identity_key.clear();
  older.event_content_key.clear();
  // Both keys were cleared, so to_event fills them from the dedup key "C", and from_event stores
  // "C" in each.
  auto filled = StoredInventoryEvent::from_event(older.to_event()).value();
  EXPECT_EQ(filled.event_identity_key, "C");
  EXPECT_EQ(filled.event_content_key, "C");
}

}  // namespace
}  // namespace tavrel
