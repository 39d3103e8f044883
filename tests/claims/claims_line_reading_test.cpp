// Every command that reads claims lines reads each line alike: a line that
// does not read as a record (a quote left open) is an unsupported line for
// the validation, the adopted-drug export, the prediction, the data-quality
// check and the events the export saves, and a line that reads (a CR of its
// own, quotes inside a field) gives every one of them the same fields.
#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
#include "support/command_fixtures.hpp"
#include "platform/csv.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// テスト薬局 and 患者 in Shift_JIS.
const std::string kPharmacyName = "\x83\x65\x83\x58\x83\x67\x96\xF2\x8B\xC7";
const std::string kPatient = "\x8A\xB3\x8E\xD2";

// The pharmacy record, a receipt of April 2026, a dispensing of 14 days on
// the 10th, a prescription group and one drug line.
std::vector<std::string> base_lines() {
  return {
      "YK,1,13,4,1234567," + kPharmacyName + ",202604",
      "RE,1,,202604," + kPatient,
      "CZ,1,20260410,,,14",
      "SH,1,1,1",
      "IY,1,610406378,1",
  };
}
constexpr std::size_t kYk = 0, kRe = 1, kSh = 3, kIy = 4;

// As claims software writes it: CRLF line ends and an end-of-file byte.
std::string claims_file_bytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes + "\x1A";
}

std::uint64_t unsupported_count(const Json& warnings) {
  std::uint64_t count = 0;
  for (const auto& w : warnings) {
    if (w["code"] == "UNSUPPORTED_LINE_FORMAT") count += w["count"].get<std::uint64_t>();
  }
  return count;
}

bool has_issue(const Json& report, std::string_view code) {
  for (const auto& issue : report["issues"]) {
    if (issue["code"] == code) return true;
  }
  return false;
}

class ClaimsLineReading : public testing::DataDirTest {
 protected:
  // A data folder of its own for each file, so that no saved dataset of one
  // case reaches the next.
  void fresh_data_dir(const std::string& name) {
    const fs::path root = scratch_.path() / ("data-" + name);
    fs::create_directories(root);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  static Json answer(std::string_view command, const Json& payload) {
    auto called = call(command, payload.dump());
    auto json = parse_json(called.json).value();
    json["ok"] = called.ok;
    return json;
  }
  testing::ScratchDir scratch_;
};

struct Reading {
  bool pharmacy_reads = true;  // the pharmacy record, and every line before it, reads
  bool drug_line_used = true;  // the drug line reads and gives its drug
  std::uint64_t unsupported = 0;
};

TEST_F(ClaimsLineReading, EveryCommandReadsEachLineAlike) {
  struct Case {
    const char* label;
    std::size_t at;  // the line replaced
    std::string line;
    bool reads;
  };
  const Case cases[] = {
      {"all lines read", kIy, "IY,1,610406378,1", true},
      {"open quote in the pharmacy record", kYk, "YK,1,13,\"4,1234567," + kPharmacyName + ",202604", false},
      {"open quote in a receipt record", kRe, "RE,1,,\"202604," + kPatient, false},
      {"open quote in a prescription group", kSh, "SH,1,\"1,1", false},
      {"open quote in the drug line (the reported file)", kIy, "IY,1,610406378,\"1", false},
      {"open quote in the first field", kIy, "\"IY,1,610406378,1", false},
      {"open quote in a late field", kIy, "IY,1,610406378,1,,,,14,\"x", false},
      {"closing quote escaped away", kIy, "IY,1,\"610406378\"\",1", false},
      {"lone CR inside the drug line", kIy, "IY,1,610406378,1\r,,,,14", true},
      {"lone CR in the last field", kIy, "IY,1,610406378,1\r", true},
      {"quote inside a quoted field", kIy, "IY,1,\"610406378\",\"1\",\"a\"\"b\"", true},
      {"quote inside a plain field", kIy, "IY,1,610406378,1,a\"b", true},
  };
  const std::string start = "2026-04-20", end = "2026-05-10";
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.label);
    ASSERT_EQ(parse_csv_line(c.line).has_value(), c.reads);
    std::vector<std::string> lines = base_lines();
    lines[c.at] = c.line;
    const std::string path = scratch_.write("case" + std::to_string(n) + "/R.cyo", claims_file_bytes(lines));
    fresh_data_dir(std::to_string(n));

    Reading expected;
    expected.pharmacy_reads = c.reads || c.at != kYk;
    expected.drug_line_used = c.reads || c.at != kIy;
    expected.unsupported = c.reads ? 0 : 1;

    // The validation counts the line, and nothing else.
    Json validation = answer("validate_receipt_files", Json{{"filePaths", {path}}, {"sourceKind", "auto"}});
    ASSERT_TRUE(validation["ok"].get<bool>()) << validation.dump();
    EXPECT_EQ(unsupported_count(validation["warnings"]), expected.unsupported);
    EXPECT_EQ(validation["files"][0]["lineCount"], 5);

    // The data-quality check: the pharmacy check fails on a pharmacy record
    // that does not read; a drug line that does not read gives no event.
    Json request = testing::prediction_request_json(start, end, {path}, "");
    request["drugMasterPath"] = nullptr;
    Json quality = answer("analyze_inventory_data_quality", Json{{"request", request}});
    ASSERT_TRUE(quality["ok"].get<bool>()) << quality.dump();
    EXPECT_EQ(has_issue(quality, "PHARMACY_DATA_MISMATCH"), !expected.pharmacy_reads) << quality.dump();
    EXPECT_EQ(has_issue(quality, "NO_RECEIPT_EVENTS"), !expected.drug_line_used) << quality.dump();

    // The export and the prediction refuse a file whose pharmacy record does
    // not read, alike. The export comes first, so that its dataset holds the
    // file's events.
    Json exported = answer("anonymize_and_export_market_csv",
                           testing::market_export_json({path}, scratch_.path().string()));
    Json prediction = answer("predict_inventory", Json{{"request", request}});
    if (!expected.pharmacy_reads) {
      for (const Json* refused : {&exported, &prediction}) {
        ASSERT_FALSE((*refused)["ok"].get<bool>()) << refused->dump();
        EXPECT_EQ((*refused)["code"], "PARSE_FAILED");
        EXPECT_EQ((*refused)["message"], "レセプト行を解析できませんでした。");
      }
      continue;
    }

    // The export's rows, and the events of the dataset it saves: the same
    // line is used, or reported, by both.
    ASSERT_TRUE(exported["ok"].get<bool>()) << exported.dump();
    ASSERT_TRUE(exported["success"].get<bool>()) << exported.dump();
    EXPECT_EQ(exported["summary"]["extractedDrugCount"], expected.drug_line_used ? 1 : 0) << exported.dump();
    for (const auto& w : exported["warnings"]) {
      if (w["code"] == "UNSUPPORTED_LINE_FORMAT") {
        EXPECT_EQ(w["count"], 1) << exported.dump();
      }
    }
    EXPECT_EQ(unsupported_count(exported["warnings"]), 2 * expected.unsupported)  // the rows' and the events'
        << exported.dump();
    ASSERT_TRUE(exported["snapshotId"].is_string()) << exported.dump();
    Json events = answer("get_dead_stock_events", Json{{"datasetIds", {exported["snapshotId"]}}});
    ASSERT_TRUE(events["ok"].get<bool>()) << events.dump();
    EXPECT_EQ(events["datasets"][0]["drug"].size(), expected.drug_line_used ? 1u : 0u) << events.dump();

    ASSERT_TRUE(prediction["ok"].get<bool>()) << prediction.dump();
    ASSERT_TRUE(prediction["success"].get<bool>()) << prediction.dump();
    bool predicted = false;
    for (const auto& row : prediction["rows"]) predicted = predicted || row["drugCode"] == "610406378";
    EXPECT_EQ(predicted, expected.drug_line_used) << prediction.dump();
    EXPECT_EQ(unsupported_count(prediction["warnings"]), expected.unsupported);
  }
}

// The reported file: the prediction counted a drug line that the export
// dropped as a line it cannot read. Now neither uses it, and its twin with
// a lone CR in place of the quote is used by both, with the demand the
// prediction gave the drug before.
TEST_F(ClaimsLineReading, ReportedFileAndItsLoneCrTwin) {
  struct Case {
    const char* label;
    std::string drug_line;
    bool used;
  };
  const Case cases[] = {
      {"open quote", "IY,1,610406378,\"1", false},
      {"lone CR", "IY,1,610406378,1\r,,,,14", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_data_dir(c.label);
    const std::string path =
        scratch_.write(std::string(c.label) + "/R.cyo",
                       claims_file_bytes({"YK,1,13,4,1234567," + kPharmacyName + ",202604", "RE,1,,202604",
                                          "CZ,1,20260410,,,14", c.drug_line}));
    Json exported = answer("anonymize_and_export_market_csv",
                           testing::market_export_json({path}, scratch_.path().string()));
    ASSERT_TRUE(exported["success"].get<bool>()) << exported.dump();
    EXPECT_EQ(exported["summary"]["extractedDrugCount"], c.used ? 1 : 0);
    EXPECT_EQ(unsupported_count(exported["warnings"]), c.used ? 0u : 2u);

    Json request = testing::prediction_request_json("2026-04-20", "2026-05-10", {path}, "");
    request["drugMasterPath"] = nullptr;
    Json prediction = answer("predict_inventory", Json{{"request", request}});
    ASSERT_TRUE(prediction["success"].get<bool>()) << prediction.dump();
    const Json* row = nullptr;
    for (const auto& r : prediction["rows"]) {
      if (r["drugCode"] == "610406378") row = &r;
    }
    ASSERT_EQ(row != nullptr, c.used) << prediction.dump();
    if (row) {
      EXPECT_EQ((*row)["predictedDemandQuantity"].get<double>(), 8.4) << row->dump();
    }
    EXPECT_EQ(unsupported_count(prediction["warnings"]), c.used ? 0u : 1u);

    Json validation = answer("validate_receipt_files", Json{{"filePaths", {path}}, {"sourceKind", "auto"}});
    EXPECT_EQ(validation["files"][0]["lineCount"], 4);
    EXPECT_EQ(unsupported_count(validation["warnings"]), c.used ? 0u : 1u);
  }
}

}  // namespace
}  // namespace tavrel
