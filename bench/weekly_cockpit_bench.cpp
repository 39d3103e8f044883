// The weekly update of a pharmacy after years of weekly use, on the
// busy-year data set grown to 12·Y months: a saved claims dataset a month
// (12·Y−1 of them), 52·Y saved weekly runs, 52·Y prediction snapshots with
// their processed events, a package master of 40,000 entries and a stock
// snapshot. The measured call is run_weekly_cockpit through the dispatcher
// with the next month's claims files, in a fresh process of this program so
// that its peak memory is its own; it prints the time of each step of the
// run, its wall and processor time and its peak memory, then the medians.
//
// Setting up runs the real commands where they are affordable (the claims of
// 12·Y−1 months through predict_inventory, the package master and stock
// imports, one real weekly update) and writes the rest through the stores'
// own writers: the one dataset split by month, copies of the real snapshot
// and run under distinct ids and weeks.
//
//   weekly_cockpit_bench [--years Y] [--repeat N] [--cold] [--no-index] [--worker] [STATE_DIR]
// Y is 1 to 5 (1 by default). With STATE_DIR the years of use are built there
// once and reused by later runs. Each measured call runs on the state itself
// and what it adds (its dataset, snapshot, run and their index entries) is
// removed afterwards, so the state stays as built; the store index beside
// the stores is kept, as the application keeps it (the first call after
// setting up makes it and is reported apart). --cold drops the state's
// pages from the page cache before each call; --no-index deletes the index
// before each call. --worker makes the call on a thread of its own, as the
// window's command queue does (a thread's allocations come from an arena of
// their own). Without STATE_DIR everything lives in a temp folder.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "records/app_data.hpp"
#include "commands/dispatcher.hpp"
#include "data_set.hpp"
#include "package_master/hot_code_master.hpp"
#include "prediction/prediction_stage_times.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "forecast_review/forecast_review_commands.hpp"
#include "platform/json.hpp"
#include "platform/store_index.hpp"
#include "prediction_request.hpp"
#include "claims/dataset_storage.hpp"
#include "stock_import/snapshot.hpp"
#include "weekly/weekly_run_times.hpp"
#include "weekly/weekly_store.hpp"
#include "bench_usage.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavrel::bench;
namespace chr = std::chrono;
using namespace tavrel;

constexpr int kWeeksAYear = 52;
constexpr std::size_t kMasterEntries = 40000;

// Files and bytes of a folder of the application data, its subfolders
// included.
std::pair<std::size_t, std::uintmax_t> folder_size(const fs::path& folder) {
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    bytes += entry.file_size();
  }
  return {files, bytes};
}

constexpr const char* kStores[] = {"receipt_datasets", "inventory_predictions", "weekly_cockpit", "hot_code_master",
                                   "stock_snapshots"};

// Disk use per store and of the store index beside them, and the stored
// data's growth per year of use.
void print_state(const fs::path& app_dir, int years) {
  std::uintmax_t stored = 0;
  for (const char* name : kStores) {
    const auto [files, bytes] = folder_size(app_dir / name);
    stored += bytes;
    std::printf("  %-24s %5zu files %9.1f MB\n", name, files, static_cast<double>(bytes) / 1e6);
  }
  const auto [index_files, index_bytes] = folder_size(app_dir / kStoreIndexFolder);
  std::printf("  %-24s %5zu files %9.1f MB (%.2f %% of the stored data)\n", "store_index", index_files,
              static_cast<double>(index_bytes) / 1e6,
              stored ? 100.0 * static_cast<double>(index_bytes) / static_cast<double>(stored) : 0.0);
  std::printf("  stored data %.1f MB, %.1f MB a year of use\n", static_cast<double>(stored) / 1e6,
              static_cast<double>(stored) / 1e6 / years);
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
  return write_json_file_atomic(*path, *master).has_value();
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

std::string event_month_text(const StoredInventoryEvent& e) {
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
  for (auto& e : whole->inventory_events) by_month[event_month_text(e)].push_back(std::move(e));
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

// The weekly predictions of the years, copies of `model` for the weeks from
// `first_week` on, written by the store's serializer in parallel.
bool write_snapshot_copies(const fs::path& dir, const InventoryPredictionSnapshot& model, chr::sys_days first_week,
                           int weeks) {
  std::vector<int> failed(weeks, 0);
  auto work = [&](int from) {
    for (int week = from; week < weeks; week += 4) {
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

bool write_run_copies(const fs::path& dir, const WeeklyCockpitRun& model, chr::sys_days first_week, int weeks) {
  for (int week = 0; week < weeks; ++week) {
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

// Builds the years of use below `state`: data/ (the generated files), home/
// (the application data) and measured_request.json.
bool build_state(const fs::path& state, int years) {
  std::printf("setting up %d year(s) of weekly use in %s\n", years, state.c_str());
  const fs::path data = state / "data";
  const fs::path home = state / "home";
  // Generating is quick and deterministic: it is redone to know the paths.
  auto profile = *datagen::profile_named("busy-year");
  profile.months = 12 * years;
  auto set = datagen::generate_data_set({profile, 1}, data);
  if (!set) return false;
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto app_dir = app_data_dir();
  if (!app_dir) return false;

  const auto months = claims_files_by_month(data);
  if (months.size() != static_cast<std::size_t>(12 * years)) return false;
  std::vector<std::string> first_paths;
  auto month = months.begin();
  for (int i = 0; i < 12 * years - 1; ++i, ++month) {
    first_paths.insert(first_paths.end(), month->second.begin(), month->second.end());
  }
  const std::string before_last = std::prev(month)->first;
  const std::vector<std::string>& last_paths = month->second;
  const std::string drug_master = (data / set->master.csv_path).string();
  const chr::sys_days setup_week = first_day_after(before_last);
  const chr::sys_days measured_week = first_day_after(month->first);
  const int weeks = kWeeksAYear * years;

  SETUP_STEP("package master (imported, then 40,000 entries)", import_package_master(data / set->packages.hot_zip));
  SETUP_STEP("stock snapshot import", import_stock(data / set->packages.stock_csv));
  SETUP_STEP("predict_inventory over all months but the last",
             dispatch("predict_inventory", Json{{"request", prediction_request(first_paths, setup_week, drug_master)}}));
  SETUP_STEP("one dataset a month", split_dataset_by_month(*app_dir / kReceiptDatasetFolder));
  // A real weekly update on the stored months (the month before the last's
  // files again, which it recognises as stored), the model of the copies.
  const std::vector<std::string> before_last_paths = std::prev(month)->second;
  SETUP_STEP("run_weekly_cockpit (the model run)",
             dispatch("run_weekly_cockpit",
                      Json{{"request", {{"prediction", prediction_request(before_last_paths, setup_week, drug_master)}}}}));

  const fs::path snapshot_dir = *app_dir / kPredictionSnapshotFolder;
  const fs::path runs_dir = *app_dir / "weekly_cockpit";
  const chr::sys_days first_week = measured_week - chr::days{7 * weeks};
  SETUP_STEP("the weekly prediction snapshots", [&] {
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
    return write_snapshot_copies(snapshot_dir, model, first_week, weeks);
  }());
  SETUP_STEP("the weekly runs", [&] {
    auto runs = list_runs(runs_dir);
    if (!runs || runs->size() != 1) return false;
    if (!delete_run(runs_dir, runs->front().id)) return false;
    return write_run_copies(runs_dir, runs->front(), first_week, weeks);
  }());
  // What the model steps left in the index is dropped: the first measured
  // call makes the index as a first update after an upgrade would.
  std::error_code ec;
  fs::remove_all(*app_dir / kStoreIndexFolder, ec);

  const Json measured{{"request", {{"prediction", prediction_request(last_paths, measured_week, drug_master)}}}};
  if (!write_file_atomic(state / "measured_request.json", measured.dump())) return false;
  return write_file_atomic(state / "ready", std::to_string(years)).has_value();
}

// --- the measured call ------------------------------------------------------

int measured_call(const fs::path& payload_file, bool on_worker) {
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
    auto run = [&] { answer = dispatch_command("run_weekly_cockpit", CommandPayload::of(*payload)); };
    if (on_worker) {
      std::thread(run).join();
    } else {
      run();
    }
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
  // For the parent's medians.
  std::printf("RESULT %.6f %.6f %ld\n", wall, cpu, peak_rss_mb());
  auto run = parse_json(answer.json);
  if (!run) return 1;
  std::map<std::string, int> groups;
  for (const auto& row : (*run)["rows"]) ++groups[row["group"].get<std::string>()];
  std::printf("  run %s: %zu rows (", (*run)["id"].get<std::string>().c_str(), (*run)["rows"].size());
  for (const auto& [group, count] : groups) std::printf(" %s %d", group.c_str(), count);
  std::printf(" ), %zu review rows\n", (*run)["forecastReviewRows"].size());
  return 0;
}


// Every file below `root`, for taking back what a call adds.
std::set<fs::path> files_below(const fs::path& root) {
  std::set<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (!entry.is_directory()) files.insert(entry.path());
  }
  return files;
}

void remove_added(const fs::path& root, const std::set<fs::path>& kept) {
  for (const auto& file : files_below(root)) {
    std::error_code ec;
    if (!kept.contains(file)) fs::remove(file, ec);
  }
}

// Asks the kernel to drop the cached pages of every file below `root` (the
// page cache is shared, so this is what a machine that has not read the
// state for a week sees).
void drop_cached_pages(const fs::path& root) {
  for (const auto& file : files_below(root)) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

struct Measured {
  double wall = 0;
  double cpu = 0;
  long peak_mb = 0;
};

// One measured call in a process of its own; none when it failed.
std::optional<Measured> spawn_measured_call(const fs::path& state, bool on_worker) {
  std::fflush(stdout);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--measured";
  std::string file = (state / "measured_request.json").string();
  std::string worker = "--worker";
  char* child_argv[] = {self.data(), flag.data(), file.data(), on_worker ? worker.data() : nullptr, nullptr};
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  int status = 1;
  const bool spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, child_argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (!spawned) return std::nullopt;
  ::waitpid(pid, &status, 0);
  std::optional<Measured> result;
  std::string shown;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Measured m;
    if (std::sscanf(line.c_str(), "RESULT %lf %lf %ld", &m.wall, &m.cpu, &m.peak_mb) == 3) {
      result = m;
      continue;
    }
    shown += line + "\n";
  }
  std::fputs(shown.c_str(), stdout);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

template <class T>
T median_of(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

constexpr const char* kUsage =
    "usage: weekly_cockpit_bench [--years 1-5] [--repeat N] [--cold] [--no-index] [--worker] [STATE_DIR]\n"
    "Builds Y years of weekly use (in STATE_DIR once and reused, else in a temporary folder) and times\n"
    "each step of run_weekly_cockpit on it N times (5), with the medians of wall time, processor time and\n"
    "peak memory. --cold drops the state's pages from the page cache before each call, --no-index deletes\n"
    "the store index before each call, --worker makes the call on a thread of its own.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--measured") {
    return measured_call(argv[2], argc == 4 && std::string(argv[3]) == "--worker");
  }

  int years = 1;
  int repeat = 5;
  bool cold = false;
  bool no_index = false;
  bool on_worker = false;
  std::optional<fs::path> kept_state;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--years" && i + 1 < argc) {
      years = std::atoi(argv[++i]);
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cold") {
      cold = true;
    } else if (arg == "--no-index") {
      no_index = true;
    } else if (arg == "--worker") {
      on_worker = true;
    } else {
      kept_state = fs::absolute(arg);  // the data folder is found through XDG_DATA_HOME, which must be absolute
    }
  }
  if (years < 1 || years > 5) {
    std::fprintf(stderr, "--years takes 1 to 5\n");
    return 2;
  }
  const fs::path state = kept_state ? *kept_state : make_temp_dir("tavrel-weekly-bench");
  auto clean_up = [&] {
    if (kept_state) return;
    std::error_code ec;
    fs::remove_all(state, ec);
  };
  if (!fs::exists(state / "ready")) {
    const auto t = Clock::now();
    if (!build_state(state, years)) {
      clean_up();
      return 1;
    }
    std::printf("set up in %.1f s\n", seconds_since(t));
  } else {
    auto built = read_file(state / "ready");
    if (built && !built->empty() && std::atoi(built->c_str()) != years) {
      std::fprintf(stderr, "%s holds %s year(s) of use, not %d\n", state.c_str(), built->c_str(), years);
      return 2;
    }
  }

  const fs::path home = state / "home";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto app_dir = app_data_dir();
  if (!app_dir) return 1;
  // The stored data, as the calls find it (the index made by the first).
  const auto stored_files = [&] {
    auto files = files_below(home);
    std::erase_if(files, [&](const fs::path& f) { return f.native().starts_with((*app_dir / kStoreIndexFolder).native()); });
    return files;
  }();

  std::vector<Measured> measured;
  const bool index_existed = fs::exists(*app_dir / kStoreIndexFolder);
  for (int call = index_existed ? 1 : 0; call <= repeat; ++call) {
    if (no_index) {
      std::error_code ec;
      fs::remove_all(*app_dir / kStoreIndexFolder, ec);
    }
    if (cold) drop_cached_pages(home);
    std::set<fs::path> before = files_below(home);
    if (call == 0) std::printf("first call after setting up (it makes the store index):\n");
    auto one = spawn_measured_call(state, on_worker);
    // What the call added is taken back; the index entries of the stored
    // files stay, as the application keeps them.
    for (const auto& f : stored_files) before.insert(f);
    std::set<fs::path> kept;
    for (const auto& f : files_below(home)) {
      const bool index_entry = f.native().starts_with((*app_dir / kStoreIndexFolder).native());
      const fs::path stored = index_entry ? f : fs::path();
      if (before.contains(f)) {
        kept.insert(f);
        continue;
      }
      if (index_entry && f.native().ends_with(kDerivedEntryExtension)) {
        // An entry made of several stored files stays: made before the call
        // added a file, it holds the state's files.
        kept.insert(f);
        continue;
      }
      if (index_entry) {
        // An entry stays when its stored file is one of the state's.
        // "store_index/<store>[/<facet>]/<file>.idx"
        const std::string name = f.filename().string();
        const fs::path store = *f.lexically_relative(*app_dir / kStoreIndexFolder).begin();
        const fs::path of = *app_dir / store / name.substr(0, name.size() - 4);
        if (stored_files.contains(of)) kept.insert(f);
      }
    }
    remove_added(home, kept);
    if (!one) {
      clean_up();
      return 1;
    }
    if (call > 0) measured.push_back(*one);
  }
  std::printf("the stored state:\n");
  print_state(*app_dir, years);
  if (!measured.empty()) {
    std::vector<double> walls, cpus;
    std::vector<long> peaks;
    for (const auto& m : measured) {
      walls.push_back(m.wall);
      cpus.push_back(m.cpu);
      peaks.push_back(m.peak_mb);
    }
    std::printf("medians of %zu calls (%d year(s)%s%s): wall %.3f s, processor %.3f s, peak %ld MB\n",
                measured.size(), years, cold ? ", cold" : "", no_index ? ", without the index" : "",
                median_of(walls), median_of(cpus), median_of(peaks));
  }
  clean_up();
  return 0;
}
