// Runs the prediction pipeline on a year of dispensing and prints events per
// second, wall time and peak memory.
//   build/prediction_bench FOLDER [--start YYYY-MM-DD] [--months 1|3|6]
//       every .cyo file of FOLDER, extraction included; the period starts on
//       the first day of the month after the latest claims month unless given
//   build/prediction_bench [--events N]
//       N synthetic stored events (default 100,000) made in memory
// --stored first reads the files into stored events (not timed) and passes
// them to the run beside the same files, as a week's call passes a dataset.
// --master CSV reads the drug master from CSV.
// --digest also prints a SHA-256 of the answer (without its clock time) and
// of the processed events, to show that a faster build answers the same.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "claims/event_deduplication.hpp"
#include "claims/patient_key.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "platform/crypto.hpp"
#include "platform/json.hpp"
#include "bench_usage.hpp"

namespace {

using namespace tavrel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

long peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

// Minor page faults so far: each is a fresh page of memory touched for the
// first time, which costs far more on a virtual machine than reusing memory.
long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// Patients on regular sets of two to four internal drugs every 28 to 35 days,
// with a topical or as-needed line now and then, through 2025.
std::vector<StoredInventoryEvent> synthetic_events(std::size_t target) {
  std::mt19937_64 random(20250101);
  std::vector<StoredInventoryEvent> events;
  events.reserve(target);
  const Date year_start = ymd(2025, 1, 1);
  for (std::size_t patient = 0; events.size() < target; ++patient) {
    const std::string patient_key = "patient-" + std::to_string(patient);
    const int cycle = 28 + static_cast<int>(random() % 8);
    const int drugs = 2 + static_cast<int>(random() % 3);
    std::vector<std::string> codes;
    for (int d = 0; d < drugs; ++d) codes.push_back(std::to_string(610000000 + random() % 1500));
    for (int day = static_cast<int>(random() % 30); day < 365 && events.size() < target; day += cycle) {
      const Date date = *add_days(year_start, day);
      const std::string episode = patient_key + "-" + std::to_string(day);
      const std::size_t lines = codes.size() + (random() % 4 == 0 ? 1 : 0);
      for (std::size_t i = 0; i < lines; ++i) {
        InventoryEvent e;
        e.patient_key = patient_key;
        e.episode_key = episode;
        e.dispensing_date = date;
        char month[16];
        std::snprintf(month, sizeof month, "2025%02u", static_cast<unsigned>(date.month()));
        e.receipt_month = month;
        const bool extra = i == codes.size();
        e.drug_code = extra ? std::to_string(620000000 + random() % 300) : codes[i];
        e.dispensed_quantity = extra ? 1.0 + static_cast<double>(random() % 5) : static_cast<double>(cycle * 2);
        e.days_supply = extra ? 7 : cycle;
        e.is_internal_medicine = !extra;
        e.is_topical = extra && random() % 2 == 0;
        e.is_prn_candidate = extra && !e.is_topical;
        e.is_chronic_candidate = !extra && i == 0;
        e.drug_line_ordinal = 1;
        e.identity_key = episode + "|" + e.drug_code.str() + "|" + std::to_string(i);
        e.content_key = deduplication_material(e, e.patient_key.str());
        events.push_back(*StoredInventoryEvent::from_event(e));
      }
    }
  }
  return events;
}

InventoryPredictionRequest request_for(Date start, unsigned months) {
  InventoryPredictionRequest r;
  r.prediction_start_date = format_date(start);
  r.prediction_end_date = format_date(*add_days(start, 6));
  r.history_months = static_cast<std::uint8_t>(months);
  r.early_window_days = 3;
  r.late_window_days = 3;
  r.include_prn = true;
  r.include_topical_only = true;
  r.business_day_adjustment = true;
  r.business_days = {true, true, true, true, true, true, false};
  r.safety_factors = {1.1, 1.25, 1.5};
  return r;
}

}  // namespace

constexpr const char* kUsage =
    "usage: prediction_bench FOLDER [--start YYYY-MM-DD] [--months 1|3|6] [--stored] [--master CSV] [--digest]\n"
    "       prediction_bench [--events N] [--digest]\n"
    "Runs the prediction pipeline on every .cyo file of FOLDER (extraction included), or on N synthetic\n"
    "stored events (100,000), and prints events per second, wall time and peak memory. --stored also\n"
    "passes the files' events as a stored dataset, --master reads the drug master from CSV, --digest\n"
    "prints a SHA-256 of the answer and of the processed events.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  std::string folder;
  std::string start_text;
  unsigned months = 6;
  std::size_t synthetic = 100000;
  bool digest = false;
  bool with_stored = false;
  std::string master_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--start" && i + 1 < argc) {
      start_text = argv[++i];
    } else if (arg == "--months" && i + 1 < argc) {
      months = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--master" && i + 1 < argc) {
      master_path = argv[++i];
    } else if (arg == "--stored") {
      with_stored = true;
    } else if (arg == "--digest") {
      digest = true;
    } else if (arg == "--events" && i + 1 < argc) {
      synthetic = static_cast<std::size_t>(std::atoll(argv[++i]));
    } else {
      folder = arg;
    }
  }

  SecretKey key{};
  key.fill(42);
  std::vector<std::string> paths;
  std::vector<StoredInventoryEvent> stored;
  std::optional<Date> start = start_text.empty() ? std::nullopt : parse_date(start_text);

  if (!folder.empty()) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".cyo" || entry.path().extension() == ".CYO") {
        paths.push_back(entry.path().string());
      }
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
      std::fprintf(stderr, "no .cyo files in %s\n", folder.c_str());
      return 2;
    }
    if (!start) {
      // A first reading only to place the period after the data.
      const auto t = Clock::now();
      const auto extraction = extract_stored_inventory_events(paths, std::nullopt, key);
      std::optional<Date> latest;
      for (const auto& e : extraction.events) {
        auto d = e.to_event();
        if (auto h = event_history_date(d)) latest = latest ? std::max(*latest, *h) : *h;
      }
      const Date last = latest.value_or(ymd(2025, 12, 1));
      start = Date{(std::chrono::year_month{last.year(), last.month()} + std::chrono::months{1}) / std::chrono::day{1}};
      std::printf("extraction only:   %zu events in %.3f s\n", extraction.events.size(), seconds_since(t));
    }
  } else {
    stored = synthetic_events(synthetic);
    if (!start) start = ymd(2026, 1, 5);
  }

  std::optional<DrugMaster> master;
  if (!master_path.empty()) {
    auto loaded = load_drug_master(master_path);
    if (!loaded) {
      std::fprintf(stderr, "cannot read the drug master %s\n", master_path.c_str());
      return 2;
    }
    master = std::move(*loaded);
  }
  if (with_stored && !paths.empty()) stored = extract_stored_inventory_events(paths, master, key).events;
  auto request = request_for(*start, months);
  request.file_paths = paths;
  const double cpu_before = cpu_seconds();
  const long faults_before = minor_faults();
  const auto t = Clock::now();
  // As a command runs it: the request checked, the files read, the run.
  const PredictionSettings settings = prediction_settings(request).value();
  const StoredEventRefs stored_refs = refs_of(stored);
  const ApprovedMultipliers no_multipliers;
  const ApprovedSeasonalDemands no_seasonal_demands;
  const PredictionInputs inputs{.input_file_count = request.file_paths.size(),
                                .has_drug_master = master.has_value(),
                                .secret_key = key,
                                .app_version = "0.1.8",
                                .approved_multipliers = no_multipliers,
                                .approved_seasonal_demands = no_seasonal_demands};
  auto run = build_prediction_response(settings, inputs, SavedEvents(stored_refs),
                                       extract_events(request.file_paths, master, key));
  const double wall = seconds_since(t);
  const double cpu = cpu_seconds() - cpu_before;
  const long faults = minor_faults() - faults_before;
  const auto& s = run.response.summary;
  std::printf("files:             %zu (%llu records)\n", paths.size(),
              static_cast<unsigned long long>(s.total_record_count));
  std::printf("period:            %s to %s, %u history months\n", s.prediction_start_date.c_str(),
              s.prediction_end_date.c_str(), months);
  std::printf("events:            %llu extracted, %llu predicted, %zu processed\n",
              static_cast<unsigned long long>(s.extracted_event_count),
              static_cast<unsigned long long>(s.predicted_event_count), run.processed_events.size());
  std::printf("rows:              %zu, %zu warnings, %zu errors, cycles applied %llu\n", run.response.rows.size(),
              run.response.warnings.size(), run.response.errors.size(),
              static_cast<unsigned long long>(s.cycle_learning_applied_count));
  std::printf("wall time:         %.3f s (%.3f s on the processor)\n", wall, cpu);
  std::printf("events per second: %.0f\n", wall > 0 ? static_cast<double>(s.extracted_event_count) / wall : 0.0);
  std::printf("peak memory:       %ld MB\n", peak_rss_mb());
  std::printf("page faults:       %ld during the run (%ld MB of fresh pages)\n", faults,
              faults * (::sysconf(_SC_PAGESIZE) / 1024) / 1024);
  if (digest) {
    for (auto& row : run.response.rows) row.generated_at.clear();
    std::printf("answer digest:     %s\n", sha256_hex(to_json_text(run.response).value_or("")).c_str());
    std::printf("events digest:     %s\n", sha256_hex(to_json_text(run.processed_events).value_or("")).c_str());
  }
  return 0;
}
