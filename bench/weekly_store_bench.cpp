// Lists a year of weekly runs: 52 run files of generated order lines (three
// package candidates each), written once, then listed and validated as the
// weekly commands do, with the throughput of the reading.
//
//   weekly_store_bench [ROWS_PER_RUN]   (default 1500)
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "records/app_data.hpp"
#include "weekly/weekly_assembly.hpp"
#include "weekly/weekly_store.hpp"
#include "bench_usage.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Elapsed seconds as a double, measured on the steady clock so that a change of wall-clock time
// cannot skew the timings.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Builds the k-th of the three package candidates of order line i; the codes end in 1000 + i so
// that each line's codes differ, and for i = 5, k = 2 the label is "PTP 100錠 x 3" with a package
// quantity of 300.
tavrel::OrderPackageCandidate candidate(int i, int k) {
  tavrel::OrderPackageCandidate c;
  c.package_key = "sales:1498712345" + std::to_string(1000 + i) + std::to_string(k);
  c.label = "PTP 100錠 x " + std::to_string(k + 1);
  c.package_unit_quantity = 100;
  c.package_unit_unit = "錠";
  c.package_quantity = 100.0 * (k + 1);
  c.package_unit = "錠";
  c.package_form = "PTP";
  c.sales_package_unit_code = "1498712345" + std::to_string(1000 + i);
  c.hot13 = "12345670" + std::to_string(10000 + i);
  c.individual_drug_code = "1149019F1020";
  c.receipt_codes = {"62000" + std::to_string(1000 + i)};
  c.unit_matches = true;
  // Only the first candidate is preferred, the same one that order() selects.
  c.preferred = k == 0;
  return c;
}

// Builds order line i: every third line (i % 3 == 0) has medium confidence, and the required
// quantity cycles 0, 7.5, 15, 22.5 with i % 4.
tavrel::OrderRecommendationRow order(int i) {
  tavrel::OrderRecommendationRow r;
  r.drug_key = "yj:1149019F" + std::to_string(1000 + i);
  r.drug_code = "62000" + std::to_string(1000 + i);
  r.yj_codes = {"1149019F" + std::to_string(1000 + i)};
  r.drug_name = "ロキソプロフェンナトリウム錠60mg「生成」" + std::to_string(i);
  r.unit = "錠";
  r.confidence = i % 3 == 0 ? tavrel::Confidence::medium : tavrel::Confidence::high;
  r.forecast_quantity = 40.5 + i;
  r.current_stock_quantity = 10.25;
  r.current_stock_unit = "錠";
  r.current_stock_value = 1234.5;
  r.required_quantity = (i % 4) * 7.5;
  for (int k = 0; k < 3; ++k) r.package_candidates.push_back(candidate(i, k));
  // Must come after the loop because it copies candidate 0, whose sales package unit code the row
  // then repeats.
  r.selected_package = r.package_candidates[0];
  r.sales_package_unit_code = r.selected_package->sales_package_unit_code;
  r.recommended_package_count = 1;
  r.recommended_order_quantity = 100;
  r.formula = "予測 40.5 - 現在庫 10.25 = 30.25";
  r.match_reason = "YJコードで照合";
  r.calculation_reason = "最小在庫を下回るため発注";
  r.generated_at = "2026-05-01T09:00:00.123+00:00";
  r.app_version = "0.1.8";
  return r;
}

}  // namespace

constexpr const char* kUsage =
    "usage: weekly_store_bench [ROWS_PER_RUN]\n"
    "Writes 52 weekly runs of ROWS_PER_RUN order lines (1500), then lists and validates them as the weekly\n"
    "commands do.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  using tavrel::Json;
  // atoi reads a non-numeric argument as 0, which gives runs with no order lines.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1500;
  // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array, and
  // afterwards it names the created folder.
  char pattern[] = "/tmp/weekly-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = fs::path(pattern) / "weekly_cockpit";

  // One response is built once and reused for all 52 runs, so the runs differ only in their time.
  tavrel::OrderRecommendationResponse response;
  for (int i = 0; i < rows; ++i) response.rows.push_back(order(i));
  tavrel::WeeklyCockpitRunRequest request;
  const tavrel::WeeklyDataQualityReport quality;
  auto start = Clock::now();
  std::uintmax_t bytes = 0;
  for (int week = 0; week < 52; ++week) {
    // Each week lies 604800000 ms (seven days) after the one before, so week 51 is 51 × 604800000
    // ms past the first.
    const auto at = tavrel::SystemTime(std::chrono::milliseconds(1777600000000LL + week * 604800000LL));
    auto run = tavrel::build_weekly_cockpit_run(request, response, quality, tavrel::forecast_review::ForecastReviewResponse{}, {}, {}, {},
                                                {"stock_snapshot_1", "2026-05-01T00:00:00+00:00", std::nullopt},
                                                tavrel::kAppVersion, at);
    if (!tavrel::save_run(folder, run)) return 1;
    // Sums the sizes of the files named by run id, which the MB figure and the list_runs
    // throughput both use.
    bytes += fs::file_size(folder / (run.id + ".json"));
  }
  std::printf("save 52 runs of %d rows: %.3f s, %.1f MB\n", rows, seconds_since(start), bytes / 1e6);

  start = Clock::now();
  std::size_t read_bytes = 0;
  // Reads the raw files and parses nothing, a baseline for what list_runs spends beyond I/O.
  for (const auto& entry : fs::directory_iterator(folder)) read_bytes += tavrel::read_file(entry.path())->size();
  std::printf("read the files alone: %.3f s (%zu bytes)\n", seconds_since(start), read_bytes);

  start = Clock::now();
  auto runs = tavrel::list_runs(folder);
  const double listed = seconds_since(start);
  // Any failure, or a count other than the 52 saved, ends the bench with 1.
  if (!runs || runs->size() != 52) return 1;
  std::printf("list_runs: %.3f s, %.0f MB/s\n", listed, bytes / 1e6 / listed);

  start = Clock::now();
  auto latest = tavrel::latest_run(folder);
  // Both the read failing and finding no run exit with 1.
  if (!latest || !*latest) return 1;
  std::printf("latest_run: %.3f s\n", seconds_since(start));

  start = Clock::now();
  // Works on the runs already listed, so this time excludes file reading.
  const auto keys = tavrel::previous_drug_keys(*runs);
  std::printf("previous_drug_keys: %.3f s, %zu keys\n", seconds_since(start), keys.size());

  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing; the bench still returns 0.
  fs::remove_all(pattern, ec);
  return 0;
}
