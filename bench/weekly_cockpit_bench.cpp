// The weekly update of a pharmacy after a year of weekly use, on the
// busy-year data set: a year of saved claims datasets (one a month), 52
// saved weekly runs, 52 prediction snapshots with their processed events, a
// package master of 40,000 entries and a stock snapshot. The measured call is
// run_weekly_cockpit through the dispatcher with the next month's claims
// files, in a fresh process of this program so that its peak memory is its
// own; it prints the time of each step of the run, its wall time and its
// peak memory.
//
// Setting up runs the real commands where they are affordable (the claims of
// eleven months through predict_inventory, the package master and stock
// imports, one real weekly update) and writes the rest through the stores'
// own writers: the one dataset split by month, copies of the real snapshot
// and run under distinct ids and weeks.
//
//   weekly_cockpit_bench [STATE_DIR]
// With STATE_DIR the year of use is built there once (about a minute) and
// reused by later runs; each measured call works on a hard-linked copy, so
// the state stays as built. Without it everything lives in temp folders.
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "app/app_data.hpp"
#include "app/dispatcher.hpp"
#include "data_set.hpp"
#include "hot_code_master/hot_code_master.hpp"
#include "inventory_prediction/prediction_stage_times.hpp"
#include "inventory_prediction/snapshot_store.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "inventory_prediction/forecast_review_commands.hpp"
#include "platform/json.hpp"
#include "platform/memory_tuning.hpp"
#include "prediction_request.hpp"
#include "receipt/dataset_storage.hpp"
#include "stock_import/snapshot.hpp"
#include "weekly_cockpit/weekly_run_times.hpp"
#include "weekly_cockpit/weekly_store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavrel::bench;
namespace chr = std::chrono;
using namespace tavrel;

constexpr int kWeeks = 52;
constexpr std::size_t kMasterEntries = 40000;

// Files and bytes of a folder of the application data.
std::pair<std::size_t, std::uintmax_t> folder_size(const fs::path& folder) {
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    bytes += entry.file_size();
  }
  return {files, bytes};
}

void print_state(const fs::path& app_dir) {
  for (const char* name : {"receipt_datasets", "inventory_predictions", "weekly_cockpit", "hot_code_master",
                           "stock_snapshots"}) {
    const auto [files, bytes] = folder_size(app_dir / name);
    std::printf("  %-24s %4zu files %9.1f MB\n", name, files, static_cast<double>(bytes) / 1e6);
  }
}

chr::sys_days first_day_after(const std::string& month) {
  const chr::year_month ym{chr::year{std::stoi(month.substr(0, 4))},
                           chr::month{static_cast<unsigned>(std::stoi(month.substr(4, 2)))}};
  return chr::sys_days((ym + chr::months{1}) / 1);
}

std::string day_text(chr::sys_days day) { return format_date(chr::year_month_day(day)); }

Json prediction_request(const std::vector<std::string>& paths, chr::sys_days start,
                        const std::string& drug_master) {
  return datagen::prediction_request_json({.start = day_text(start),
                                           .end = day_text(start + chr::days{6}),
                                           .files = paths,
                                           .drug_master = drug_master,
                                           .window_days = 3,
                                           .business_day_adjustment = true,
                                           .high_safety_factor = 1.1});
}

std::optional<Json> dispatch(const char* name, const Json& payload) {
  auto answer = dispatch_command(name, CommandPayload::of(parse_json(payload.dump()).value_or(Json())));
  if (!answer.ok) {
    std::fprintf(stderr, "%s failed: %s\n", name, answer.json.c_str());
    return std::nullopt;
  }
  return parse_json(answer.json).value_or(Json());
}

// --- setting up ---------------------------------------------------------------

bool import_package_master(const fs::path& zip) {
  if (!dispatch("import_hot_code_master_command", Json{{"filePath", zip.string()}})) return false;
  // The national master lists far more packages than one pharmacy dispenses:
  // the generated rows again under other codes, up to 40,000 entries.
  auto path = hot_code_master_path();
  if (!path) return false;
  auto master = read_hot_code_master(*path);
  if (!master || master->entries.empty()) return false;
  const std::size_t own = master->entries.size();
  for (std::size_t i = 0; master->entries.size() < kMasterEntries; ++i) {
    HotCodeEntry e = master->entries[i % own];
    const std::string n = std::to_string(1000000 + i);
    e.hot13 = "9" + n + e.hot13.substr(std::min<std::size_t>(e.hot13.size(), 8));
    e.hot7 = "9" + n.substr(1);
    e.jan_code = "49" + n + "00000";
    e.individual_drug_code = "9999" + n + "X";
    e.drug_price_code = e.individual_drug_code;
    e.receipt_codes = {"69" + n + "0"};
    e.sales_package_unit_code = "19" + n + "000";
    e.brand_name += " 別包装" + n;
    master->entries.push_back(std::move(e));
  }
  master->entry_count = master->entries.size();
  master->sales_package_unit_code_count = master->entries.size();
  return write_json_file_atomic(*path, *master);
}

bool import_stock(const fs::path& csv) {
  auto preview = dispatch("preview_stock_csv", Json{{"filePath", csv.string()}});
  if (!preview) return false;
  auto inference = dispatch("infer_stock_csv_columns", Json{{"headers", (*preview)["headers"]},
                                                            {"sampleRows", (*preview)["rows"]},
                                                            {"headerSignature", (*preview)["headerSignature"]}});
  if (!inference) return false;
  return dispatch("import_stock_snapshot_command",
                  Json{{"request", {{"filePath", csv.string()}, {"columnMapping", (*inference)["mapping"]}}}})
      .has_value();
}

std::string event_month(const StoredInventoryEvent& e) {
  if (e.dispensing_date) return format_date(*e.dispensing_date).substr(0, 7);
  if (e.receipt_month && e.receipt_month->size() >= 6) return e.receipt_month->str().substr(0, 4) + "-" + e.receipt_month->str().substr(4, 2);
  return "";
}

// The one dataset of eleven months as one dataset a month, as a pharmacy
// that brings each month's claims files in turn keeps them.
bool split_dataset_by_month(const fs::path& dir) {
  auto listed = list_receipt_datasets(dir);
  if (!listed || listed->size() != 1) return false;
  auto whole = read_receipt_dataset(dir, (*listed)[0].id);
  if (!whole) return false;
  std::map<std::string, std::vector<StoredInventoryEvent>> by_month;
  for (auto& e : whole->inventory_events) by_month[event_month(e)].push_back(std::move(e));
  whole->inventory_events = {};
  bool first = true;
  for (auto& [month, events] : by_month) {
    NewReceiptDataset part;
    part.source = whole->source;
    part.judgement_period = whole->judgement_period;
    part.input_file_count = 2;
    part.processed_file_count = 2;
    part.app_version = whole->app_version;
    part.adopted_drug_rows = whole->adopted_drug_rows;
    part.inventory_events = std::move(events);
    if (first) part.file_fingerprints = whole->file_fingerprints;
    part.pharmacy_fingerprint = whole->pharmacy_fingerprint;
    part.import_summary = whole->import_summary;
    first = false;
    if (!save_receipt_dataset(dir, part)) return false;
    std::this_thread::sleep_for(chr::milliseconds(2));  // distinct ids and times
  }
  return delete_receipt_dataset(dir, whole->id).has_value();
}

SystemTime morning_before(chr::sys_days day) {
  return chr::time_point_cast<SystemTime::duration>(chr::sys_days(day - chr::days{1}) + chr::hours{9});
}

// 52 weekly predictions of the year, copies of `model` for the weeks from
// `first_week` on, written by the store's serializer in parallel.
bool write_snapshot_copies(const fs::path& dir, const InventoryPredictionSnapshot& model, chr::sys_days first_week) {
  std::vector<int> failed(kWeeks, 0);
  auto work = [&](int from) {
    for (int week = from; week < kWeeks; week += 4) {
      InventoryPredictionSnapshot copy = model;
      const chr::sys_days start = first_week + chr::days{7 * week};
      const SystemTime made = morning_before(start);
      copy.id = std::string(kPredictionSnapshotIdPrefix) + format_id_stamp(made);
      copy.generated_at = format_rfc3339_utc(made);
      copy.prediction_start_date = day_text(start);
      copy.prediction_end_date = day_text(start + chr::days{6});
      copy.summary.prediction_start_date = copy.prediction_start_date;
      copy.summary.prediction_end_date = copy.prediction_end_date;
      for (auto& row : copy.rows) row.generated_at = copy.generated_at;
      auto text = serialize_snapshot(copy);
      failed[week] = !text || !write_file_exclusive(dir / (copy.id + ".json"), *text);
      if (failed[week]) std::fprintf(stderr, "cannot write %s\n", copy.id.c_str());
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back(work, t);
  for (auto& w : workers) w.join();
  return std::ranges::count(failed, 1) == 0;
}

bool write_run_copies(const fs::path& dir, const WeeklyCockpitRun& model, chr::sys_days first_week) {
  for (int week = 0; week < kWeeks; ++week) {
    WeeklyCockpitRun copy = model;
    const SystemTime made = morning_before(first_week + chr::days{7 * week});
    copy.id = "weekly_cockpit_" + format_id_stamp(made);
    copy.generated_at = format_rfc3339_utc(made);
    if (!save_run(dir, copy)) return false;
  }
  return true;
}

// A step of setting up, skipped when an earlier, interrupted setting up got
// past it (its marker file is there).
#define SETUP_STEP(title, expr)                                                          \
  do {                                                                                   \
    const fs::path marker = state / ("done " + std::string(title));                      \
    if (fs::exists(marker)) break;                                                       \
    const auto step_start = Clock::now();                                                \
    if (!(expr)) {                                                                       \
      std::fprintf(stderr, "setting up failed at: %s\n", title);                         \
      return false;                                                                      \
    }                                                                                    \
    if (!write_file_atomic(marker, "")) return false;                                    \
    std::printf("  %-48s %7.1f s\n", title, seconds_since(step_start));                  \
    std::fflush(stdout);                                                                 \
  } while (0)

// Builds the year of use below `state`: data/ (the generated files), home/
// (the application data) and measured_request.json.
bool build_state(const fs::path& state) {
  std::printf("setting up a year of weekly use in %s\n", state.c_str());
  const fs::path data = state / "data";
  const fs::path home = state / "home";
  // Generating is quick and deterministic: it is redone to know the paths.
  auto set = datagen::generate_data_set({*datagen::profile_named("busy-year"), 1}, data);
  if (!set) return false;
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto app_dir = app_data_dir();
  if (!app_dir) return false;

  const auto months = claims_files_by_month(data);
  if (months.size() != 12) return false;
  std::vector<std::string> first_paths;
  auto month = months.begin();
  for (int i = 0; i < 11; ++i, ++month) first_paths.insert(first_paths.end(), month->second.begin(), month->second.end());
  const std::string eleventh = std::prev(month)->first;
  const std::vector<std::string>& twelfth_paths = month->second;
  const std::string drug_master = (data / set->master.csv_path).string();
  const chr::sys_days setup_week = first_day_after(eleventh);
  const chr::sys_days measured_week = first_day_after(month->first);

  SETUP_STEP("package master (imported, then 40,000 entries)", import_package_master(data / set->packages.hot_zip));
  SETUP_STEP("stock snapshot import", import_stock(data / set->packages.stock_csv));
  SETUP_STEP("predict_inventory over eleven months", dispatch("predict_inventory", Json{{"request", prediction_request(first_paths, setup_week, drug_master)}}));
  SETUP_STEP("one dataset a month", split_dataset_by_month(*app_dir / kReceiptDatasetFolder));
  // A real weekly update on the stored months (the eleventh month's files
  // again, which it recognises as stored), the model of the copies.
  const std::vector<std::string> eleventh_paths = std::prev(month)->second;
  SETUP_STEP("run_weekly_cockpit (the model run)",
             dispatch("run_weekly_cockpit",
                      Json{{"request", {{"prediction", prediction_request(eleventh_paths, setup_week, drug_master)}}}}));

  const fs::path snapshot_dir = *app_dir / kPredictionSnapshotFolder;
  const fs::path runs_dir = *app_dir / "weekly_cockpit";
  const chr::sys_days first_week = measured_week - chr::days{7 * kWeeks};
  SETUP_STEP("52 prediction snapshots", [&] {
    auto snapshots = read_all_prediction_snapshots(snapshot_dir);
    if (!snapshots || snapshots->empty()) {
      std::fprintf(stderr, "%s\n", snapshots ? "no snapshot" : snapshots.error().message.c_str());
      return false;
    }
    // The newest is the weekly update's, with the events of its history.
    for (const auto& s : *snapshots) {
      if (!delete_prediction_snapshot(snapshot_dir, s.id)) return false;
    }
    const InventoryPredictionSnapshot model = std::move(snapshots->front());
    snapshots = {};
    return write_snapshot_copies(snapshot_dir, model, first_week);
  }());
  SETUP_STEP("52 weekly runs", [&] {
    auto runs = list_runs(runs_dir);
    if (!runs || runs->size() != 1) return false;
    if (!delete_run(runs_dir, runs->front().id)) return false;
    return write_run_copies(runs_dir, runs->front(), first_week);
  }());

  const Json measured{{"request", {{"prediction", prediction_request(twelfth_paths, measured_week, drug_master)}}}};
  if (!write_file_atomic(state / "measured_request.json", measured.dump())) return false;
  std::printf("the stored state:\n");
  print_state(*app_dir);
  return write_file_atomic(state / "ready", "").has_value();
}

// --- the measured call ------------------------------------------------------

// The store readings the run makes, each timed alone on the state the run
// left, with the bytes it reads: what raw JSON reading costs.
void print_reading_calls() {
  auto app_dir = app_data_dir();
  if (!app_dir) return;
  std::printf("reading calls of the run, each alone (the files are in the page cache):\n");
  auto timed = [&](const char* what, const fs::path& folder, auto&& call) {
    const auto start = Clock::now();
    const bool ok = call();
    const double s = seconds_since(start);
    const auto [files, bytes] = folder_size(folder);
    std::printf("  %-52s %3zu files %8.1f MB %7.3f s %6.0f MB/s%s\n", what, files, static_cast<double>(bytes) / 1e6,
                s, static_cast<double>(bytes) / 1e6 / s, ok ? "" : "  FAILED");
  };
  const fs::path runs = *app_dir / "weekly_cockpit";
  const fs::path datasets = *app_dir / kReceiptDatasetFolder;
  const fs::path snapshots = *app_dir / kPredictionSnapshotFolder;
  const fs::path stock = *app_dir / "stock_snapshots";
  const fs::path master = *app_dir / "hot_code_master";
  timed("visit_runs (earlier runs)", runs, [&] { return visit_runs(runs, [](WeeklyCockpitRun&&) {}).has_value(); });
  timed("for_each_dataset_file (listing, data quality)", datasets, [&] {
    return for_each_dataset_file(datasets, [](std::string, ReceiptDataset&&) {}).has_value();
  });
  timed("load_all_receipt_datasets (prediction; review, seasonality)", datasets,
        [&] { return load_all_receipt_datasets(datasets).has_value(); });
  timed("read_snapshots_for_review (4 threads, events checked)", snapshots,
        [&] { return forecast_review::read_snapshots_for_review(snapshots).has_value(); });
  timed("read_snapshot_file, one after another, whole", snapshots, [&] {
    for (const auto& entry : fs::directory_iterator(snapshots)) {
      if (entry.path().extension() == ".json" && !read_snapshot_file(entry.path())) return false;
    }
    return true;
  });
  timed("read_hot_code_master", master, [&] { return read_hot_code_master(master / "master.json").has_value(); });
  timed("list_stock_snapshots + read_stock_snapshot", stock, [&] {
    auto listed = stock_import::list_stock_snapshots(stock);
    return listed && !listed->empty() &&
           stock_import::read_stock_snapshot(stock, listed->front().stock_snapshot_id).has_value();
  });
}

int measured_call(const fs::path& payload_file) {
  auto payload = read_payload(payload_file);
  if (!payload) return 1;
  WeeklyRunTimes steps;
  PredictionStageTimes prediction;
  const double cpu_before = cpu_seconds();
  const auto start = Clock::now();
  CommandAnswer answer;
  {
    WeeklyRunRecording recording(steps);
    PredictionStageRecording prediction_recording(prediction);
    answer = dispatch_command("run_weekly_cockpit", CommandPayload::of(*payload));
  }
  const double wall = seconds_since(start);
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("measured call: run_weekly_cockpit with the twelfth month's claims files\n");
  if (!answer.ok) {
    std::printf("  failed: %s\n", answer.json.c_str());
    return 1;
  }
  // Steps overlap: each with when it ran (seconds after the call began), its
  // own time, and whether it ran beside the update's own thread.
  std::printf("  %-30s %8s %8s %8s\n", "step", "from", "to", "time");
  for (std::size_t i = 0; i < kWeeklyRunStepCount; ++i) {
    if (!steps.ran[i]) continue;
    std::printf("  %-30s %8.3f %8.3f %8.3f s   peak %5ld MB%s\n",
                std::string(weekly_run_step_label(static_cast<WeeklyRunStep>(i))).c_str(), steps.started_at[i],
                steps.ended_at[i], steps.seconds[i], steps.peak_mb_after[i], steps.beside[i] ? "   beside" : "");
    // The prediction's stages, with the reading of datasets that the data
    // quality check does through the same loader.
    if (static_cast<WeeklyRunStep>(i) == WeeklyRunStep::prediction) {
      for (std::size_t k = 0; k < kPredictionStageCount; ++k) {
        std::printf("    %-28s %8.3f s\n",
                    std::string(prediction_stage_label(static_cast<PredictionStage>(k))).c_str(),
                    prediction.seconds[k]);
      }
    }
  }
  // The chain of steps that set the wall time, each with the time it added
  // after the step before it on the chain had ended.
  std::printf("  critical path:");
  double on_path = 0;
  double chain_end = 0;
  for (WeeklyRunStep step : weekly_run_critical_path(steps)) {
    const auto i = static_cast<std::size_t>(step);
    const double added = steps.ended_at[i] - std::max(steps.started_at[i], chain_end);
    std::printf(" %s +%.3f ->", std::string(weekly_run_step_label(step)).c_str(), added);
    on_path += added;
    chain_end = steps.ended_at[i];
  }
  std::printf(" end\n  %-30s %8.3f s\n", "critical path, its steps", on_path);
  std::printf("  %-30s %8.3f s\n", "waits and the rest", wall - on_path);
  std::printf("  %-30s %8.3f s (%.3f s on the processor)\n", "wall time", wall, cpu);
  std::printf("  %-30s %8ld MB\n", "peak memory", peak_rss_mb());
  auto run = parse_json(answer.json);
  if (!run) return 1;
  print_reading_calls();
  std::map<std::string, int> groups;
  for (const auto& row : (*run)["rows"]) ++groups[row["group"].get<std::string>()];
  std::printf("  run %s: %zu rows (", (*run)["id"].get<std::string>().c_str(), (*run)["rows"].size());
  for (const auto& [group, count] : groups) std::printf(" %s %d", group.c_str(), count);
  std::printf(" ), %zu review rows\n", (*run)["forecastReviewRows"].size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the application runs (see platform/memory_tuning.hpp).
  tavrel::relaunch_with_memory_tuning(argv);
  if (argc == 3 && std::string(argv[1]) == "--measured") return measured_call(argv[2]);

  const bool kept = argc > 1;
  const fs::path state = kept ? fs::path(argv[1]) : make_temp_dir("tavrel-weekly-bench");
  auto clean_up = [&] {
    if (kept) return;
    std::error_code ec;
    fs::remove_all(state, ec);
  };
  if (!fs::exists(state / "ready")) {
    const auto t = Clock::now();
    if (!build_state(state)) {
      clean_up();
      return 1;
    }
    std::printf("set up in %.1f s\n", seconds_since(t));
  }

  // The measured call works on hard links of the stored files: it only adds
  // files, and rewrites none in place.
  const fs::path home = state / "measured-home";
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::copy(state / "home", home, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
  if (ec) {
    std::fprintf(stderr, "cannot link the stored state: %s\n", ec.message().c_str());
    clean_up();
    return 1;
  }
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::fflush(stdout);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--measured";
  std::string file = (state / "measured_request.json").string();
  char* child_argv[] = {self.data(), flag.data(), file.data(), nullptr};
  pid_t pid = 0;
  int status = 1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, child_argv, environ) == 0) ::waitpid(pid, &status, 0);
  fs::remove_all(home, ec);
  clean_up();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
