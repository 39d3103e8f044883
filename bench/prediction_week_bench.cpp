// A pharmacy's week through the command dispatcher, on the busy-year data
// set: a first predict_inventory over eleven months of claims files (which
// stores them as a claims dataset), then the measured call: the twelfth
// month's claims files plus the stored dataset, three history months. The
// measured call runs in a fresh process of this program, so that its peak
// memory is its own; it prints the split of its time, its wall time and its
// peak memory. Parts of a prediction run on threads of their own: the split
// is that of the calling thread, which adds up to the wall time (a wait for
// another thread counts to the stage of the work waited for), and the other
// threads' time is printed beside it as overlapped time.
//
//   prediction_week_bench [DATA_DIR]   (default: generates busy-year in a temp folder)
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
#include <vector>

#include "bench_support.hpp"
#include "commands/dispatcher.hpp"
#include "data_set.hpp"
#include "prediction/prediction_stage_times.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "prediction_request.hpp"
#include "bench_usage.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavrel::bench;
using namespace tavrel;

// The first week of the month after `month` ("YYYYMM").
std::pair<std::string, std::string> week_after(const std::string& month) {
  int year = std::stoi(month.substr(0, 4));
  int m = std::stoi(month.substr(4, 2)) + 1;
  if (m == 13) {
    m = 1;
    ++year;
  }
  char start[32];
  char end[32];
  std::snprintf(start, sizeof start, "%04d-%02d-01", year, m);
  std::snprintf(end, sizeof end, "%04d-%02d-07", year, m);
  return {start, end};
}

Json prediction_request(const std::vector<std::string>& paths, const std::string& month,
                        const std::vector<std::string>& dataset_ids, const std::string& drug_master) {
  const auto [start, end] = week_after(month);
  return Json{{"request", datagen::prediction_request_json({.start = start,
                                                            .end = end,
                                                            .files = paths,
                                                            .drug_master = drug_master,
                                                            .datasets = dataset_ids,
                                                            .window_days = 3,
                                                            .business_day_adjustment = true,
                                                            .high_safety_factor = 1.1})}};
}

void print_answer_counts(const Json& answer) {
  const Json& summary = answer["summary"];
  std::printf("  files %s processed of %s, %s records, %s events extracted, %s predicted, %zu rows\n",
              summary["processedFileCount"].dump().c_str(), summary["inputFileCount"].dump().c_str(),
              summary["totalRecordCount"].dump().c_str(), summary["extractedEventCount"].dump().c_str(),
              summary["predictedEventCount"].dump().c_str(), answer["rows"].size());
  std::printf("  %zu warnings, %zu errors, snapshot %s\n", answer["warnings"].size(), answer["errors"].size(),
              answer["snapshotId"].dump().c_str());
}

// One dispatched prediction with its split; answers its JSON, or null. The
// payload is read from its text, as the window's messages are.
Json timed_prediction(const Json& built, const char* title) {
  const Json payload = parse_json(built.dump()).value_or(Json());
  PredictionStageTimes times;
  const double cpu_before = cpu_seconds();
  const auto start = Clock::now();
  CommandAnswer answer;
  {
    PredictionStageRecording recording(times);
    answer = dispatch_command("predict_inventory", CommandPayload::of(payload));
  }
  const double wall = seconds_since(start);
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("%s\n", title);
  if (!answer.ok) {
    std::printf("  failed: %s\n", answer.json.c_str());
    return Json();
  }
  // The first column splits the wall time: the calling thread's own time
  // by stage, a wait for work on another thread charged to that work's
  // stage. The second is the time of the other threads, beside the first.
  std::printf("  %-28s %10s %12s\n", "", "wall split", "overlapped");
  double charged = 0;
  for (std::size_t i = 0; i < kPredictionStageCount; ++i) {
    std::printf("  %-28s %8.3f s %10.3f s\n",
                std::string(prediction_stage_label(static_cast<PredictionStage>(i))).c_str(), times.seconds[i],
                times.overlapped_seconds[i]);
    charged += times.seconds[i];
  }
  std::printf("  %-28s %8.3f s\n", "other (key, answer JSON...)", wall - charged);
  std::printf("  %-28s %8.3f s (%.3f s on the processor)\n", "wall time", wall, cpu);
  auto parsed = parse_json(answer.json);
  if (!parsed) return Json();
  print_answer_counts(*parsed);
  return *parsed;
}

int measured_call(const fs::path& payload_file) {
  auto payload = read_payload(payload_file);
  if (!payload) return 1;
  Json answer = timed_prediction(*payload, "measured call: twelfth month + saved dataset, 3 history months");
  std::printf("  %-28s %8ld MB\n", "peak memory", peak_rss_mb());
  return answer.is_null() ? 1 : 0;
}

}  // namespace

constexpr const char* kUsage =
    "usage: prediction_week_bench [DATA_DIR]\n"
    "A week's predict_inventory through the dispatcher on the busy-year data set in DATA_DIR (generated in\n"
    "a temporary folder when not given): eleven months stored first, then the measured call, with the\n"
    "split of its time, its wall time and its peak memory.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  if (argc == 3 && std::string(argv[1]) == "--measured") return measured_call(argv[2]);

  fs::path data_dir;
  fs::path generated;
  if (argc > 1) {
    data_dir = argv[1];
  } else {
    generated = data_dir = make_temp_dir("tavrel-week-bench");
    const auto t = Clock::now();
    auto set = datagen::generate_data_set({*datagen::profile_named("busy-year"), 1}, data_dir);
    if (!set) {
      std::fprintf(stderr, "datagen: %s\n", set.error().c_str());
      return 1;
    }
    std::printf("generated busy-year in %.1f s\n", seconds_since(t));
  }
  const fs::path app_home = make_temp_dir("tavrel-week-bench-home");
  ::setenv("XDG_DATA_HOME", app_home.c_str(), 1);
  // TAVREL_BENCH_KEEP=1 keeps the application folder for a later look.
  const bool keep = std::getenv("TAVREL_BENCH_KEEP") != nullptr;
  if (keep) std::printf("application folder: %s\n", app_home.c_str());
  auto clean_up = [&] {
    if (keep) return;
    std::error_code ec;
    fs::remove_all(app_home, ec);
    if (!generated.empty()) fs::remove_all(generated, ec);
  };

  const auto months = claims_files_by_month(data_dir);
  if (months.size() < 12) {
    std::fprintf(stderr, "need twelve months of claims files in %s/claims\n", data_dir.c_str());
    clean_up();
    return 2;
  }
  std::vector<std::string> first_paths;
  auto month = months.begin();
  std::string eleventh;
  for (int i = 0; i < 11; ++i, ++month) {
    first_paths.insert(first_paths.end(), month->second.begin(), month->second.end());
    eleventh = month->first;
  }
  const std::string twelfth = month->first;
  const std::vector<std::string>& new_paths = month->second;
  const std::string drug_master = (data_dir / "drug_master" / "y_master.csv").string();

  Json first = timed_prediction(prediction_request(first_paths, eleventh, {}, drug_master),
                                "first call: eleven months of claims files");
  if (first.is_null() || !first["success"].get<bool>()) {
    clean_up();
    return 1;
  }
  auto datasets = parse_json(dispatch_command("get_receipt_datasets", CommandPayload::of(Json())).json);
  if (!datasets || datasets->size() != 1) {
    std::fprintf(stderr, "the first call stored no claims dataset\n");
    clean_up();
    return 1;
  }
  const std::string dataset_id = (*datasets)[0]["id"].get<std::string>();
  std::printf("  stored claims dataset %s (%s events)\n", dataset_id.c_str(),
              (*datasets)[0]["processedEventCount"].dump().c_str());

  const fs::path payload_file = app_home / "measured_request.json";
  const std::string payload = prediction_request(new_paths, twelfth, {dataset_id}, drug_master).dump();
  if (!write_file_atomic(payload_file, payload)) {
    clean_up();
    return 1;
  }
  std::fflush(stdout);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--measured";
  std::string file = payload_file.string();
  char* child_argv[] = {self.data(), flag.data(), file.data(), nullptr};
  pid_t pid = 0;
  int status = 1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, child_argv, environ) == 0) {
    ::waitpid(pid, &status, 0);
  }
  clean_up();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
