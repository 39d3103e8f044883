// Text that a spreadsheet program would run as a formula is written inert in
// every exported CSV, while the numbers stay as they are.
#include <gtest/gtest.h>

#include <functional>

#include "prediction/csv_export.hpp"
#include "orders/order_csv.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "adopted_drugs/adopted_drug_csv.hpp"
#include "support/test_support.hpp"
#include "weekly/weekly_commands.hpp"
#include "weekly/weekly_store.hpp"
#include "weekly/weekly_fixtures.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// One text put in every text column of an export, and the exact bytes its cell must hold in the
// written row.
struct TextCase {
  const char* label;
  std::string value;
  std::string cell;  // the bytes written for it
};

// A leading =, +, -, @, tab or CR makes the text a formula. It is written with an apostrophe in
// front and the whole field quoted. Quotes inside are doubled after the apostrophe, so =\"a\",1
// becomes "'=""a"",1". The same signs later in the text, or full-width ＝, leave the text bare. In
// a text column even "-123" counts as text and is guarded.
const TextCase kTextCases[] = {
    {"equals", "=1+1", "\"'=1+1\""},
    {"plus", "+81", "\"'+81\""},
    {"minus", "-x", "\"'-x\""},
    {"at", "@SUM(A1)", "\"'@SUM(A1)\""},
    {"tab", "\tx", "\"'\tx\""},
    {"carriage return", "\rx", "\"'\rx\""},
    {"a code that looks like a negative number is text", "-123", "\"'-123\""},
    {"quotes inside are doubled behind the apostrophe", "=\"a\",1", "\"'=\"\"a\"\",1\""},
    {"full-width equals is no formula", "＝1+1", "＝1+1"},
    {"a sign inside the text", "a=1-2", "a=1-2"},
    {"ordinary text", "ロキソ錠60mg", "ロキソ錠60mg"},
    {"empty", "", ""},
};

// One export: writes a file whose one row holds `text` in every text column
// that a row can fill, and fixed numbers (negative ones where the column
// allows them) elsewhere; answers the file's bytes after the header line.
struct Export {
  const char* name;
  // Runs one export with the text and answers the rows after the header line.
  std::function<std::string(const std::string& text)> write_row;
  // The expected cells: none where the text goes, else the exact bytes.
  std::vector<std::optional<std::string>> cells;
};

class CsvFormulaCells : public testing::DataDirTest {
 protected:
  // Every export in a case writes into out_, so written_rows finds exactly one file there.
  void SetUp() override {
    DataDirTest::SetUp();
    out_ = root() / "out";
    fs::create_directories(out_);
  }

  // The bytes of the one file that `write` made, after the header line; the
  // file is removed so that the next write gets the plain name again.
  std::string written_rows() const {
    // Any leftover or extra file fails the size check and gives an empty answer, not the wrong
    // file's bytes.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out_)) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {};
    std::string bytes = read_file(files[0]).value_or("");
    fs::remove(files[0]);
    // Drops the header line. If there is no newline, find answers npos and npos + 1 wraps to 0, so
    // the whole file is answered.
    return bytes.substr(bytes.find('\n') + 1);
  }

  // Drug name, index and the one YJ code carry the text: the three text cells the adopted-drug
  // export expects.
  std::string market(const std::string& text) const {
    AdoptedDrugRow row;
    row.drug_name = row.index = text;
    row.yj_codes = {text};
    EXPECT_TRUE(write_market_csv(out_, {row}, false));
    return written_rows();
  }

  // Every text field carries the text. The numbers are negative or fractional, so the test can
  // show that a leading minus in a number column is written bare. The demand of -0.5 appears as
  // "-0.50" in the expected row.
  std::string prediction(const std::string& text) const {
    InventoryPredictionRow row;
    row.drug_code = row.drug_name = row.unit = row.main_reason = row.warning = row.generated_at = row.app_version =
        text;
    row.yj_codes = {text};
    row.predicted_demand_quantity = -0.5;
    row.minimum_stock_quantity = 14;
    row.predicted_patient_count = 2;
    row.predicted_episode_count = 3;
    row.inherited_days_supply = -3;
    row.recent_usage_buffer_quantity = -0.25;
    EXPECT_TRUE(write_inventory_prediction_csv(out_, {&row, 1}, false, 2));
    return written_rows();
  }

  // Starts from the fixture's order line for yj:A and overwrites each text field, including the
  // selected package's label. Forecast and stock are negative, so those number cells begin with a
  // minus.
  static OrderRecommendationRow order_row(const std::string& text) {
    auto row = testing::order_line("yj:A");
    row.drug_name = row.drug_code = row.calculation_reason = row.warning = row.generated_at = row.app_version = text;
    row.yj_codes = {text};
    row.sales_package_unit_code = text;
    row.selected_package->label = text;
    row.forecast_quantity = -0.5;
    row.current_stock_quantity = -3;
    row.required_quantity = 2.5;
    row.recommended_package_count = 1;
    row.recommended_order_quantity = 100;
    return row;
  }

  std::string order(const std::string& text) const {
    const auto row = order_row(text);
    EXPECT_TRUE(write_order_recommendation_csv(out_, {&row, 1}, false, 2));
    return written_rows();
  }

  // The weekly export answers orders from a saved run. The run holds the order row, its drug is
  // marked approved, and the run is deleted afterwards so each text case starts from a folder
  // without an earlier run.
  std::string weekly(const std::string& text) const {
    const fs::path folder = data_dir() / "weekly_cockpit";
    const auto run = testing::weekly_run({order_row(text)}, testing::at_millis(0), DrugTextSet{"yj:A"});
    EXPECT_TRUE(save_run(folder, run));
    EXPECT_TRUE(update_decisions(folder, {run.id, {{"yj:A", WeeklyCockpitDecisionStatus::approved, {}}}}));
    auto exported = export_weekly_cockpit_csv({run.id, out_.string(), false, 2});
    EXPECT_TRUE(exported) << exported.error().message;
    EXPECT_TRUE(delete_run(folder, run.id));
    return written_rows();
  }

  // Rows come as the page sends them: every value a JSON string, including the number columns,
  // some of them negative.
  std::string dead_stock(const std::string& text) const {
    Json row = {{"medicineCode", text},
                {"medicineName", text},
                {"standard", text},
                {"unit", text},
                {"lastUsedOn", text},
                {"daysSinceLastUsed", "120"},
                {"monthlyAverageQuantity", "-0.5"},
                {"recent3MonthQuantity", "0"},
                {"predictedNextUseOn", text},
                {"daysOverdue", "-3"},
                {"currentStockQuantity", "-3"},
                {"stockTurnoverMonths", "6.25"},
                {"estimatedSurplusQuantity", "-12"},
                {"riskLevel", text},
                {"candidateReason", text},
                {"source", text}};
    // No BOM, so written_rows sees the header line and the row as plain bytes.
    Json request = {{"outputDir", out_.string()}, {"csvWithBom", false}, {"rows", Json::array({row})}};
    auto answer = call("export_dead_stock_candidates_csv", Json{{"request", request}}.dump());
    EXPECT_TRUE(answer.ok) << answer.json;
    return written_rows();
  }

  fs::path out_;
};

// The rows are compared with their exact bytes. Each column marked T must hold the text case's
// cell, and every other column must hold its fixed number or word unchanged.
TEST_F(CsvFormulaCells, TextCellsAreInertInEveryExportAndNumbersStay) {
  // T marks a column that holds the text under test.
  const auto T = std::nullopt;
  const Export exports[] = {
      {"adopted drugs", [&](const std::string& t) { return market(t); }, {T, T, T}},
      {"prediction",
       [&](const std::string& t) { return prediction(t); },
       {T, T, T, T, "-0.50", "14", "high", "2", "3", "refill_prediction", "-3", "-0.25",
        "regular_episode_inheritance", T, T, T, T}},
      {"order", [&](const std::string& t) { return order(t); },
       {T, T, T, T, "-0.5", "-3", "2.5", T, "1", "100", T, T, T, T}},
      {"weekly approved orders", [&](const std::string& t) { return weekly(t); },
       {T, T, T, T, "-0.5", "-3", "2.5", T, "1", "100", T, T, T, T}},
      {"dead-stock candidates",
       [&](const std::string& t) { return dead_stock(t); },
       {T, T, T, T, T, "120", "-0.5", "0", T, "-3", "-3", "6.25", "-12", T, T, "tavrel_orrin"}},
  };
  for (const auto& e : exports) {
    for (const auto& c : kTextCases) {
      std::string expected;
      // Builds the expected row by joining the cells with commas, putting the case's guarded cell
      // where T stands; the writer ends the row with a bare LF.
      for (std::size_t i = 0; i < e.cells.size(); ++i) {
        if (i) expected += ',';
        expected += e.cells[i].value_or(c.cell);
      }
      EXPECT_EQ(e.write_row(c.value), expected + "\n") << e.name << ": " << c.label;
    }
  }
}

// In a number column a plain decimal with an optional leading minus stays bare. Any other value is
// treated as text: it is guarded when it starts with a formula sign, as "-.5", "-1." and "-1e5"
// show, and otherwise only quoted as CSV needs.
TEST_F(CsvFormulaCells, PageTextInDeadStockNumberColumnsIsInertUnlessANumber) {
  struct Case {
    const char* label;
    std::string value;
    std::string cell;
  };
  const Case cases[] = {
      {"negative whole number", "-3", "-3"},
      {"negative decimal", "-0.5", "-0.5"},
      {"formula", "=1+1", "\"'=1+1\""},
      {"minus text", "-x", "\"'-x\""},
      {"a lone minus", "-", "\"'-\""},
      {"minus with a dangling point", "-1.", "\"'-1.\""},
      {"minus before a point", "-.5", "\"'-.5\""},
      {"double minus", "--1", "\"'--1\""},
      {"minus with an exponent", "-1e5", "\"'-1e5\""},
      {"plus sign", "+1", "\"'+1\""},
      {"not a number but no formula", "1,5", "\"1,5\""},
  };
  for (const auto& c : cases) {
    std::string field;
    // CsvCell::number selects the number-column rule; the cases above are checked directly here,
    // without the command.
    append_csv_field(field, c.value, CsvCell::number);
    EXPECT_EQ(field, c.cell) << c.label;
  }
  // Through the command: the page fills every number column.
  Json row = Json::object();
  for (const char* key : {"medicineCode", "medicineName", "standard", "unit", "lastUsedOn", "predictedNextUseOn",
                          "riskLevel", "candidateReason", "source"}) {
    row[key] = "a";
  }
  for (const char* key : {"daysSinceLastUsed", "monthlyAverageQuantity", "recent3MonthQuantity", "daysOverdue",
                          "currentStockQuantity", "stockTurnoverMonths", "estimatedSurplusQuantity"}) {
    // A formula in each of the seven number columns of the page's row.
    row[key] = "=1+1";
  }
  // One number among the formulas shows that a valid negative survives the command unguarded.
  row["daysOverdue"] = "-7";
  Json request = {{"outputDir", out_.string()}, {"csvWithBom", false}, {"rows", Json::array({row})}};
  ASSERT_TRUE(call("export_dead_stock_candidates_csv", Json{{"request", request}}.dump()).ok);
  // Text columns hold "a", which needs no quoting. Every number column is guarded except
  // daysOverdue, and source is again replaced by tavrel_orrin.
  EXPECT_EQ(written_rows(),
            "a,a,a,a,a,\"'=1+1\",\"'=1+1\",\"'=1+1\",a,-7,\"'=1+1\",\"'=1+1\",\"'=1+1\",a,a,tavrel_orrin\n");
}

}  // namespace
}  // namespace tavrel
