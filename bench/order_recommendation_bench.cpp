// Times the order computation alone on generated in-memory data: a package
// master of 40,000 entries (8,000 drugs, five packages each), a stock
// snapshot of 1,500 lines and 1,500 prediction rows.
//   build/order_recommendation_bench [prediction rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orders/order_computation.hpp"
#include "bench_usage.hpp"

namespace {

using namespace tavrel;
using Clock = std::chrono::steady_clock;

// Forty thousand master entries in all, for 8,000 drugs with five packages each.
constexpr int kDrugs = 8000;
constexpr int kPackagesPerDrug = 5;
constexpr int kStockLines = 1500;

// Four digits from 1000 + drug % 9000, an "F", then the drug number padded to seven digits: drug
// 42 gives "1042F0000042". The twelve characters and the terminator fit in the sixteen-byte
// buffer.
std::string yj_code(int drug) {
  char text[16];
  std::snprintf(text, sizeof text, "%04dF%07d", 1000 + drug % 9000, drug);
  return text;
}
// Drug 42 gives "620000042". Master entries, stock lines and prediction rows all share this
// numbering, so the same drug matches across them.
std::string receipt_code(int drug) { return std::to_string(620000000 + drug); }
std::string drug_name(int drug) { return "テスト薬" + std::to_string(drug) + "錠 5mg"; }

// Each drug gets five packages, indexed by p. Form, unit and total come from the three tables at
// position p, so p 3 is always a "分包" of 84 "包".
HotCodeMaster generate_master() {
  static const char* forms[] = {"PTP", "バラ", "PTP", "分包", "PTP"};
  static const char* units[] = {"錠", "錠", "錠", "包", "箱"};
  static const int totals[] = {100, 500, 1000, 84, 10};
  HotCodeMaster master;
  master.entries.reserve(kDrugs * kPackagesPerDrug);
  for (int drug = 0; drug < kDrugs; ++drug) {
    for (int p = 0; p < kPackagesPerDrug; ++p) {
      HotCodeEntry e;
      // This stays unique because p is below ten: drug 42, package 3 gives "1000000000423".
      e.hot13 = std::to_string(1000000000000LL + drug * 10LL + p);
      e.individual_drug_code = yj_code(drug);
      e.receipt_codes = {receipt_code(drug)};
      e.announced_name = drug_name(drug);
      e.brand_name = drug_name(drug);
      e.receipt_drug_name = drug_name(drug);
      e.package_form = forms[p];
      e.package_unit_quantity = "10";
      e.package_unit_unit = units[p];
      e.package_total_quantity = std::to_string(totals[p]);
      e.package_total_unit = units[p];
      // Only packages 0, 2 and 4 get a sales package code, so some entries have none. The sum
      // stays within int for every drug below kDrugs.
      if (p % 2 == 0) e.sales_package_unit_code = "1498" + std::to_string(1000000000 + drug * 10 + p);
      master.entries.push_back(std::move(e));
    }
  }
  return master;
}

// Most lines are drugs of the prediction. Every third line carries a YJ code, every third a claims code, the rest a
// name only; a few lines are in another unit.
stock_import::StockSnapshot generate_stock() {
  stock_import::StockSnapshot snapshot;
  snapshot.stock_snapshot_id = "stock_snapshot_bench";
  for (int i = 0; i < kStockLines; ++i) {
    // The first 1,300 lines walk drugs 7 apart, modulo 8,500. Lines that land at 8,000 or above,
    // such as i 1200 giving 8400, name drugs the master does not hold. The last 200 lines use i *
    // 3 + 1 instead.
    const int drug = i < 1300 ? (i * 7) % (kDrugs + 500) : i * 3 + 1;
    stock_import::StockItem item;
    item.drug_name = drug_name(drug);
    item.current_stock_quantity = 10 + i % 300;
    // Every seventeenth line is counted in "箱", which differs from the "錠" unit of every
    // prediction row.
    item.stock_unit = i % 17 == 0 ? "箱" : "錠";
    if (i % 3 == 0) item.yj_code = yj_code(drug);
    if (i % 3 == 1) item.receipt_code = receipt_code(drug);
    // Cycles from 0 to 487.5 in steps of 12.5.
    item.stock_value = 12.5 * (i % 40);
    snapshot.items.push_back(std::move(item));
  }
  return snapshot;
}

std::vector<InventoryPredictionRow> generate_rows(int count) {
  std::vector<InventoryPredictionRow> rows;
  for (int i = 0; i < count; ++i) {
    const int drug = (i * 7) % (kDrugs + 500);  // some drugs are not in the master
    InventoryPredictionRow row;
    row.drug_code = receipt_code(drug);
    // Every fourth row has no YJ code, so only its claims code and name can link it to stock and
    // master.
    if (i % 4 != 3) row.yj_codes = {yj_code(drug)};
    row.drug_name = drug_name(drug);
    row.unit = "錠";
    // Cycles through 0 to 699, while stock quantities run from 10 to 309, so some rows fall below
    // their stock and some above.
    row.minimum_stock_quantity = static_cast<std::uint64_t>(i % 700);
    row.confidence = Confidence::medium;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

constexpr const char* kUsage =
    "usage: order_recommendation_bench [ROWS]\n"
    "Times the order computation alone on generated data: a package master of 40,000 entries, a stock\n"
    "snapshot of 1,500 lines and ROWS prediction rows (1500).\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  // atoi gives 0 for text that is not a number, and a negative count runs no loop, so both produce
  // zero rows.
  const int row_count = argc > 1 ? std::atoi(argv[1]) : 1500;
  const HotCodeMaster master = generate_master();
  const stock_import::StockSnapshot stock = generate_stock();
  const auto rows = generate_rows(row_count);
  OrderRecommendationRequest request;
  request.prediction.prediction_start_date = "2026-07-06";
  request.prediction.prediction_end_date = "2026-07-12";
  request.stock_snapshot_id = stock.stock_snapshot_id;

  // The clock covers only the order computation. Generating the master, stock and rows happens
  // before it.
  const auto start = Clock::now();
  const auto response = build_order_recommendations(request, rows, {}, {}, stock, &master, {}, "0.1.8");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  const auto& s = response.summary;
  // The summary counts are cast so that they print with %llu.
  std::printf("package master %zu entries, stock %zu lines, prediction %zu rows\n", master.entries.size(),
              stock.items.size(), rows.size());
  std::printf(
      "order rows %llu: order required %llu, stock unmatched %llu, package unmatched %llu, unit mismatch %llu\n",
      static_cast<unsigned long long>(s.row_count), static_cast<unsigned long long>(s.order_required_count),
      static_cast<unsigned long long>(s.stock_unmatched_count), static_cast<unsigned long long>(s.hot_unmatched_count),
      static_cast<unsigned long long>(s.unit_mismatch_count));
  std::printf("build_order_recommendations: %.1f ms\n", ms);
  return 0;
}
