// Saves and reads back one large prediction snapshot (a year of a busy
// pharmacy's processed events) and prints how long each step takes and the
// peak memory, so that the snapshot's share of a prediction run is visible.
//   build/prediction_snapshot_bench [events] [rows]
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "bench_usage.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds as a double, so short steps keep their fraction.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
long peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Builds a deterministic event from i. Each key is the decimal text of 1000000007 * (i + 1),
// padded on the left to 64 characters with a letter particular to that key. For i 0 that text has
// ten digits, so 54 letters precede it.
tavrel::StoredInventoryEvent event(int i) {
  tavrel::StoredInventoryEvent e;
  const std::string hex = std::to_string(1000000007ull * static_cast<unsigned long long>(i + 1));
  e.stored_patient_key = std::string(64 - hex.size(), 'a') + hex;
  e.stored_episode_key = std::string(64 - hex.size(), 'b') + hex;
  e.event_dedup_key = std::string(64 - hex.size(), 'c') + hex;
  e.event_identity_key = std::string(64 - hex.size(), 'd') + hex;
  // The content key is the dedup key itself.
  e.event_content_key = e.event_dedup_key;
  // Days run from 1 to 28 only, so every month gives a valid date.
  e.dispensing_date = tavrel::Date{std::chrono::year{2025}, std::chrono::month{static_cast<unsigned>(1 + i % 12)},
                                   std::chrono::day{static_cast<unsigned>(1 + i % 28)}};
  // A leading zero is added for months 1 to 9: i 8 gives "202509" and i 9 gives "202510".
  e.receipt_month = "2025" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(1 + i % 12);
  e.drug_code = std::to_string(620000000 + i % 1500);
  e.yj_codes = {"1149019F1" + std::to_string(100 + i % 900)};
  e.drug_name = "ロキソプロフェンＮａ錠６０ｍｇ";
  e.unit = "錠";
  e.dispensed_quantity = 28.0 + i % 7;
  // Read as 14 + (i % 3) * 7, which gives 14, 21 or 28 days.
  e.days_supply = 14 + i % 3 * 7;
  // Every fifth event is "prn".
  e.usage_type = i % 5 == 0 ? "prn" : "scheduled";
  e.dosage_form = "internal_or_other";
  e.is_internal_medicine = true;
  e.is_chronic_candidate = i % 2 == 0;
  return e;
}

}  // namespace

constexpr const char* kUsage =
    "usage: prediction_snapshot_bench [EVENTS] [ROWS]\n"
    "Saves and reads back one prediction snapshot of EVENTS processed events (200000) and ROWS rows\n"
    "(1500), with the time of each step and the peak memory.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  using namespace tavrel;
  // Both counts fall back to the defaults only when the argument is absent. Text that is not a
  // number gives 0.
  const int event_count = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int row_count = argc > 2 ? std::atoi(argv[2]) : 1500;

  InventoryPredictionRequest request;
  InventoryPredictionResponse response;
  response.success = true;
  for (int i = 0; i < row_count; ++i) {
    InventoryPredictionRow r;
    r.drug_code = std::to_string(620000000 + i);
    r.yj_codes = {"1149019F1ZZZ"};
    r.drug_name = "ロキソプロフェンＮａ錠６０ｍｇ";
    r.unit = "錠";
    r.predicted_demand_quantity = 12.5 + i;
    r.minimum_stock_quantity = static_cast<std::uint64_t>(14 + i % 50);
    r.main_reason = "定期処方の継続";
    r.generated_at = "2026-05-01T09:00:00.123+00:00";
    r.app_version = "0.1.8";
    response.rows.push_back(std::move(r));
  }
  std::vector<StoredInventoryEvent> events;
  events.reserve(static_cast<std::size_t>(event_count));
  for (int i = 0; i < event_count; ++i) events.push_back(event(i));

  // mkdtemp rewrites the XXXXXX suffix in place, so the pattern is a mutable string passed through
  // data().
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-snapshot-bench-XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());

  auto start = Clock::now();
  // The events are moved into the save, so later lines report event_count instead of the vector.
  auto saved = save_prediction_snapshot(folder, request, response, std::move(events), "0.1.8");
  const double save_ms = ms_since(start);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
    return 1;
  }
  // The snapshot's size is taken from the file named after its id in the folder.
  const auto bytes = std::filesystem::file_size(folder / (saved->id + ".json"));

  start = Clock::now();
  auto listed = list_prediction_snapshots(folder);
  const double list_ms = ms_since(start);
  start = Clock::now();
  const std::vector<std::string> ids = {saved->id};
  // Reads back the events of the one saved snapshot. Their count is printed beside the time.
  auto reused = read_reusable_prediction_events(folder, ids);
  const double reuse_ms = ms_since(start);
  if (!listed || !reused) {
    std::fprintf(stderr, "reading failed\n");
    return 1;
  }

  std::printf("snapshot: %d events, %d rows, %.1f MB\n", event_count, row_count, static_cast<double>(bytes) / 1e6);
  std::printf("save (serialise + exclusive write): %8.1f ms\n", save_ms);
  std::printf("list (read + summarise):           %8.1f ms\n", list_ms);
  std::printf("reusable events (read):            %8.1f ms (%zu events)\n", reuse_ms, reused->size());
  std::printf("peak memory:                       %8ld MB\n", peak_rss_mb());
  // The temporary folder is removed only on this successful path.
  std::filesystem::remove_all(folder);
  return 0;
}
