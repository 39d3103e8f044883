// Measures whether simdjson's On-Demand API, driven by the records' own field
// lists, reads the two largest stored records (a prediction snapshot with
// its processed events, a saved claims dataset) as well as the application's
// own one-pass reader (platform/json_stream.hpp):
//   1. the same records: both readings written back with the application's
//      writers, byte for byte, and against the file itself;
//   2. the same strictness: a table of bad inputs through both readers;
//   3. time and peak memory: each reading in a fresh process of this program
//      (as a command reads a file), the readers taking turns, medians of the
//      runs; a full read and a listing read (the events only checked and
//      counted).
//
//   ondemand_reader_bench [--runs N] [STORED_FILE...]
//     Without files, generates the busy-year data set and makes the files
//     with two predictions through the dispatcher, as prediction_week_bench
//     does (eleven months, then the twelfth with the saved dataset).
//   ondemand_reader_bench --check [STORED_FILE...]
//     Steps 1 and 2 only; exits non-zero when the readers differ.
//
// Beside this program CMake builds ondemand_reader_bench_baseline, whose
// trial reader is compiled for the baseline instruction set (simdjson then
// walks the text with its portable kernel); the runs take it in too.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "bench_support.hpp"
#include "data_set.hpp"
#include "prediction/snapshot_records.hpp"
#include "ondemand_records.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"
#include "prediction_request.hpp"
#include "claims/claims_dataset.hpp"
#include "bench_usage.hpp"

// Each spawned child is given this process's environment through this variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavrel;
using namespace tavrel::bench;

// The two stored record kinds this program measures. A file's kind is told only by the start of
// its file name.
enum class Kind { snapshot, dataset };

// Any file name without one of the two prefixes gives none. measured_reading then exits with
// status 2, and same_records reports the file as unknown.
std::optional<Kind> kind_of(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.starts_with("inventory_prediction")) return Kind::snapshot;
  if (name.starts_with("receipt_dataset")) return Kind::dataset;
  return std::nullopt;
}

// The name of the record's event list. The listing read checks and counts this list instead of
// keeping it.
const char* events_key(Kind kind) { return kind == Kind::snapshot ? "processedEvents" : "inventoryEvents"; }

// Finds the line of /proc/self/status that starts with `field`, colon included, and skips past it.
// It turns the kilobyte value into whole megabytes by integer division, so 2047 kB gives 1.
// Returns -1 when the field is absent.
long status_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field)) / 1024;
  }
  return -1;
}

// ---- one measured reading, in a process of its own -----------------------

template <class T>
std::size_t event_count(const T& record) {
  // The list is chosen at compile time: snapshots count their processed events and datasets their
  // inventory events.
  if constexpr (std::same_as<T, InventoryPredictionSnapshot>) {
    return record.processed_events.size();
  } else {
    return record.inventory_events.size();
  }
}

// Reads the file and prints "RESULT <seconds> <peak MB> <MB before> <events>",
// then the trial's split. Modes: "read" (into records), "list" (the events
// only checked and counted), "warm" (read twice, the second timed: memory
// this process has used before, the trial keeping its buffers and parser).
int measured_reading(const std::string& reader, const std::string& mode, const fs::path& path) {
  const auto kind = kind_of(path);
  // Bad arguments exit with 2 and a failed reading with 1. spawn_reading treats any non-zero
  // status the same way and prints the child's output.
  if (!kind || (reader != "current" && reader != "ondemand") || (mode != "read" && mode != "list" && mode != "warm")) {
    return 2;
  }
  // Resident memory before the reading starts. This shows what the process already held, so the
  // peak can be judged against it.
  const long before = status_mb("VmRSS:");
  const bool list = mode == "list";
  // The trial keeps its buffers and parser between readings only in warm mode. In the other modes
  // each reading starts from nothing.
  ondemand_trial::keep_buffers(mode == "warm");
  std::size_t events = 0;
  std::string failure;
  // The tag argument turns the file kind, known only at run time, into the record type the readers
  // are instantiated with.
  auto run = [&]<class T>(std::type_identity<T>) {
    if (reader == "current") {
      // The counted-list object is passed only in list mode. Then the events are checked and
      // counted rather than kept, and counts[0] holds their number.
      CountedLists counted({events_key(*kind)});
      auto record = read_stream_file<T>(path, list ? &counted : nullptr);
      if (!record) failure = record.error().message;
      // Events are 0 after a failure, the counted number in list mode, and otherwise the size of
      // the list that was read.
      events = !record ? 0 : list ? counted.counts[0] : event_count(*record);
    } else {
      // The trial reader takes its own type of counted-list object, filled in the same way with
      // the one events key.
      ondemand_trial::ListsToCount counted{{events_key(*kind)}, {}};
      auto record = [&] {
        if constexpr (std::same_as<T, InventoryPredictionSnapshot>) {
          return ondemand_trial::read_snapshot_file(path, list ? &counted : nullptr);
        } else {
          return ondemand_trial::read_dataset_file(path, list ? &counted : nullptr);
        }
      }();
      if (!record) failure = record.error();
      events = !record ? 0 : list ? counted.counts[0] : event_count(*record);
    }
  };
  auto read_once = [&] {
    if (*kind == Kind::snapshot) {
      run(std::type_identity<InventoryPredictionSnapshot>{});
    } else {
      run(std::type_identity<ReceiptDataset>{});
    }
  };
  // In warm mode a first, untimed reading fills the process's memory, so the timed reading that
  // follows reuses it.
  if (mode == "warm") read_once();
  const auto start = Clock::now();
  // After a failed warm-up no timed reading is done, and the failure is reported at once.
  if (failure.empty()) read_once();
  const double seconds = seconds_since(start);
  if (!failure.empty()) {
    // The failure goes to standard output, which the parent reads through its pipe. With no RESULT
    // line there, the parent prints this text to standard error.
    std::printf("FAILED %s\n", failure.c_str());
    return 1;
  }
  const auto& split = ondemand_trial::last_split();
  // The peak (VmHWM) covers the whole process, so in warm mode it includes the untimed first
  // reading. Only the trial reader appends its three split times, which makes the line four or
  // seven numbers long.
  std::printf("RESULT %.6f %ld %ld %zu", seconds, status_mb("VmHWM:"), before, events);
  if (reader != "current") std::printf(" %.6f %.6f %.6f", split.load, split.index, split.walk);
  std::printf("\n");
  return 0;
}

// One child's measurement, parsed from its RESULT line. `wall` is taken by the parent.
struct Measure {
  double seconds = 0;  // the reading inside the process
  double wall = 0;     // the whole process, start to exit
  double peak_mb = 0;
  double before_mb = 0;
  std::size_t events = 0;
  double load = 0, index = 0, walk = 0;  // the trial's split; none for the application's reader
};

// Runs `program --child reader mode file`, reading its RESULT line.
std::optional<Measure> spawn_reading(const std::string& program, const std::string& reader, const std::string& mode,
                                     const fs::path& file) {
  // The child's standard output is redirected into the pipe's write end, and the parent reads the
  // other end.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  // The child closes its copy of the read end, so only the parent holds it.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string flag = "--child";
  std::string r = reader, m = mode, f = file.string(), p = program;
  char* argv[] = {p.data(), flag.data(), r.data(), m.data(), f.data(), nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  // posix_spawn does not search PATH, so `program` must be a path. main supplies one from
  // /proc/self/exe.
  const int spawned = ::posix_spawn(&pid, p.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  // Reads until end-of-file, which comes once the child has exited or closed its output. The whole
  // output is kept for the RESULT search and for error messages.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 1;
  // If the spawn failed, waitpid is never called and no measurement is returned.
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) return std::nullopt;
  Measure m_out;
  // Wall time runs from just before the spawn to after the wait. It includes process start-up,
  // loading the program and exit, on top of the reading.
  m_out.wall = seconds_since(start);
  const auto at = out.find("RESULT ");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
    std::fprintf(stderr, "%s %s %s: %s\n", reader.c_str(), mode.c_str(), file.c_str(), out.c_str());
    return std::nullopt;
  }
  // At least four numbers are required. The application's reader prints only four, so its load,
  // index and walk stay 0.
  if (std::sscanf(out.c_str() + at, "RESULT %lf %lf %lf %zu %lf %lf %lf", &m_out.seconds, &m_out.peak_mb,
                  &m_out.before_mb, &m_out.events, &m_out.load, &m_out.index, &m_out.walk) < 4) {
    return std::nullopt;
  }
  return m_out;
}

// Takes its argument by value so the caller's order is untouched. An odd count returns the middle
// value; an even count averages the two middle ones: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives
// 2.5. main keeps runs at 1 or more, and any failed spawn ends time_file early, so the vector is
// not empty here.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A row of the timing table: its label, the program to spawn, and the reader name passed after
// --child.
struct Contender {
  std::string label;
  std::string program;
  std::string reader;
};

bool time_file(const fs::path& file, const std::vector<Contender>& contenders, int runs) {
  // The file size in bytes; every MB/s figure is this size over the median read time.
  const auto size = fs::file_size(file);
  std::printf("\n%s: %s, %.1f MB\n", file.filename().c_str(),
              kind_of(file) == Kind::snapshot ? "prediction snapshot" : "claims dataset",
              static_cast<double>(size) / 1e6);
  // Each mode gets a table of its own, with every contender spawned `runs` times per mode.
  for (const std::string mode : {"read", "list", "warm"}) {
    std::printf("  %s (median of %d runs, each in a fresh process)\n",
                mode == "read"   ? "full read into records"
                : mode == "list" ? "listing read: events checked and counted"
                                 : "full read again in the same process (memory used before; the trial keeps its "
                                   "buffers and parser)",
                runs);
    std::printf("    %-34s %9s %9s %9s %10s %9s %8s\n", "reader", "read s", "MB/s", "process s", "peak MB",
                "before MB", "vs own");
    std::vector<std::vector<Measure>> measures(contenders.size());
    for (int run = 0; run < runs; ++run) {
      // Taking turns, so that a busy moment of the machine falls on all alike.
      for (std::size_t c = 0; c < contenders.size(); ++c) {
        // The starting contender rotates each run. With three contenders the orders are 0,1,2,
        // then 1,2,0, then 2,0,1, so no reader always runs first. Any failed spawn abandons the
        // file.
        const std::size_t k = (c + static_cast<std::size_t>(run)) % contenders.size();
        auto m = spawn_reading(contenders[k].program, contenders[k].reader, mode, file);
        if (!m) return false;
        measures[k].push_back(*m);
      }
    }
    // The first contender is the application's reader. Its median read time is the "vs own"
    // divisor, so its own row always shows 1.00x.
    double own = 0;
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      // Each column is the median of its own field across the runs. One row's values may therefore
      // come from different runs.
      auto pick = [&](auto field) {
        std::vector<double> values;
        for (const auto& m : measures[c]) values.push_back(field(m));
        return median(values);
      };
      const double seconds = pick([](const Measure& m) { return m.seconds; });
      if (c == 0) own = seconds;
      std::printf("    %-34s %9.3f %9.0f %9.3f %10.0f %9.0f %7.2fx\n", contenders[c].label.c_str(), seconds,
                  static_cast<double>(size) / 1e6 / seconds, pick([](const Measure& m) { return m.wall; }),
                  pick([](const Measure& m) { return m.peak_mb; }), pick([](const Measure& m) { return m.before_mb; }),
                  seconds / own);
      if (contenders[c].reader != "current") {
        std::printf("    %-34s load %.3f s, first pass %.3f s, walk into records %.3f s\n", "",
                    pick([](const Measure& m) { return m.load; }), pick([](const Measure& m) { return m.index; }),
                    pick([](const Measure& m) { return m.walk; }));
      }
      // Only the first run's event counts are compared, each against the first contender's. A
      // mismatch fails the whole file.
      if (measures[c].front().events != measures[0].front().events) {
        std::printf("    DIFFERENT EVENT COUNTS: %zu against %zu\n", measures[c].front().events,
                    measures[0].front().events);
        return false;
      }
    }
    std::printf("    (%zu events; \"vs own\": read time against the application's reader, lower is faster)\n",
                measures[0].front().events);
  }
  return true;
}

// ---- the same records ----------------------------------------------------

template <class T>
bool same_records(const fs::path& file, ondemand_trial::TrialResult<T> (*trial)(const fs::path&,
                                                                               ondemand_trial::ListsToCount*)) {
  // The file is taken three ways: its raw text, the application's reading and the trial's reading.
  // All three must succeed.
  auto text = read_file(file);
  auto own = read_stream_file<T>(file);
  auto other = trial(file, nullptr);
  if (!text || !own || !other) {
    std::printf("  %s: a reading failed: %s / %s\n", file.filename().c_str(), own ? "" : own.error().message.c_str(),
                other ? "" : other.error().c_str());
    return false;
  }
  // Both readings are written back with the application's pretty writer, so any difference between
  // the records shows up as differing text.
  const auto own_text = to_json_text(*own, JsonStyle::pretty);
  const auto other_text = to_json_text(*other, JsonStyle::pretty);
  const bool same = own_text && other_text && *own_text == *other_text;
  // The trial's written-back text can match the file byte for byte only when the file was itself
  // written by this writer in the pretty style.
  const bool as_file = other_text && *other_text == *text;
  std::printf("  %s: written back, the two readings are %s; the trial's is %s (%zu events, records %s)\n",
              file.filename().c_str(), same ? "the same to the byte" : "DIFFERENT",
              as_file ? "the file's text to the byte" : "NOT the file's text", event_count(*other),
              *own == *other ? "equal" : "NOT equal");
  // The file passes only when the written-back texts agree, the trial's text equals the file, and
  // the records compare equal.
  return same && as_file && *own == *other;
}

bool same_records(const fs::path& file) {
  const auto kind = kind_of(file);
  // Picks the record type from the file name and passes the matching trial reader for that type.
  if (kind == Kind::snapshot) return same_records<InventoryPredictionSnapshot>(file, &ondemand_trial::read_snapshot_file);
  if (kind == Kind::dataset) return same_records<ReceiptDataset>(file, &ondemand_trial::read_dataset_file);
  std::printf("  %s: not a stored record this bench knows\n", file.filename().c_str());
  return false;
}

// ---- the same strictness -------------------------------------------------

StoredInventoryEvent small_event(int i) {
  // Each key is 64 characters long: the digits, left-padded with one letter per key kind. For i =
  // 0 the digits are "1000000007" (10 characters), so 54 letters come first. The content key
  // repeats the dedup key.
  StoredInventoryEvent e;
  const std::string digits = std::to_string(1000000007ull * static_cast<unsigned long long>(i + 1));
  e.stored_patient_key = std::string(64 - digits.size(), 'a') + digits;
  e.stored_episode_key = std::string(64 - digits.size(), 'b') + digits;
  e.event_dedup_key = std::string(64 - digits.size(), 'c') + digits;
  e.event_identity_key = std::string(64 - digits.size(), 'd') + digits;
  e.event_content_key = e.event_dedup_key;
  // Events differ in date (day 1 + i), drug code and quantity, so the two events in a record are
  // not identical.
  e.dispensing_date = Date{std::chrono::year{2026} / 3 / (1 + i)};
  e.receipt_month = SharedText("202603");
  e.drug_code = "620000" + std::to_string(100 + i);
  e.yj_codes = {"2171022F1020"};
  e.drug_name = "アムロジピン錠５ｍｇ";
  e.unit = "錠";
  e.dispensed_quantity = 28.0 + i;
  e.days_supply = 28;
  e.usage_type = "scheduled";
  e.dosage_form = "internal";
  e.is_internal_medicine = true;
  e.is_chronic_candidate = true;
  return e;
}

// A small snapshot that fills every section, so each text the bad-input table replaces is present
// in the written form.
InventoryPredictionSnapshot small_snapshot() {
  InventoryPredictionSnapshot s;
  s.id = "inventory_prediction_1";
  s.generated_at = "2026-05-01T09:00:00+00:00";
  s.prediction_start_date = "2026-05-01";
  s.prediction_end_date = "2026-05-07";
  s.history_months = 3;
  s.input_file_count = 2;
  s.processed_file_count = 2;
  s.exported_drug_count = 1;
  s.warning_count = 1;
  s.error_count = 1;
  s.app_version = "0.1.8";
  InventoryPredictionRow row;
  row.drug_code = "620000100";
  row.yj_codes = {"2171022F1020"};
  row.drug_name = "アムロジピン錠５ｍｇ";
  row.unit = "錠";
  row.predicted_demand_quantity = 56.5;
  row.minimum_stock_quantity = 60;
  row.predicted_patient_count = 2;
  row.predicted_episode_count = 2;
  row.inherited_days_supply = 28;
  row.main_reason = "定期処方";
  row.generated_at = s.generated_at;
  row.app_version = s.app_version;
  s.rows = {row};
  s.summary.input_file_count = 2;
  s.summary.prediction_start_date = s.prediction_start_date;
  s.summary.prediction_end_date = s.prediction_end_date;
  s.summary.history_months = 3;
  s.warnings = {InventoryWarning{InventoryWarningCode::inventory_unknown_date, "日付不明", "a.cyo", 3}};
  s.errors = {Error{ErrorCode::read_failed, "読めません", std::nullopt}};
  s.business_day_adjustment = true;
  s.include_prn = true;
  s.safety_factors = SafetyFactors{1.1, 1.25, 1.5};
  s.processed_event_count = 2;
  s.reusable_for_prediction = true;
  s.processed_events = {small_event(0), small_event(1)};
  return s;
}

// A small dataset built the same way, for the dataset rows of the bad-input table.
ReceiptDataset small_dataset() {
  ReceiptDataset d;
  d.id = "receipt_dataset_1";
  d.generated_at = "2026-05-01T09:00:00+00:00";
  d.source = ReceiptDatasetSource::inventory_prediction;
  d.judgement_period = "202603-202603";
  d.input_file_count = 1;
  d.processed_file_count = 1;
  d.app_version = "0.1.8";
  AdoptedDrugRow row;
  row.drug_code = "620000100";
  row.drug_name = "アムロジピン錠５ｍｇ";
  row.unit = "錠";
  row.first_seen_month = "202603";
  row.last_seen_month = "202603";
  row.source_file_count = 1;
  row.total_dispensed_quantity = 56.0;
  row.judgement_period = d.judgement_period;
  row.generated_by = "TavrelOrrin";
  row.generated_at = d.generated_at;
  row.app_version = d.app_version;
  d.adopted_drug_rows = {row};
  d.inventory_events = {small_event(0), small_event(1)};
  d.file_fingerprints = {"f1"};
  d.pharmacy_fingerprint = "p1";
  d.import_summary.new_event_count = 2;
  d.import_summary.pharmacy_verified = true;
  return d;
}

// One row of the strictness table: a label, the record kind to read it as, and the full text.
struct BadInput {
  std::string label;
  Kind kind;
  std::string text;
};

// Replaces only the first occurrence. If the base text lacks `from`, the program exits with status
// 2 rather than testing the unchanged text. This can happen when the writers' layout changes.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string::npos) {
    std::fprintf(stderr, "no `%.*s` in the base text\n", static_cast<int>(from.size()), from.data());
    std::exit(2);
  }
  return text.replace(at, from.size(), to);
}

std::vector<BadInput> bad_inputs() {
  const std::string s = to_json_text(small_snapshot(), JsonStyle::pretty).value();
  const std::string d = to_json_text(small_dataset(), JsonStyle::pretty).value();
  const auto S = Kind::snapshot;
  const auto D = Kind::dataset;
  // Text put in front of the snapshot's first key.
  auto front = [&](std::string_view added) { return replaced(s, "{\n  \"id\"", "{" + std::string(added) + "\n  \"id\""); };
  // Two hundred nested arrays, deeper than the 128 levels that check_unknown walks.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Well-formed inputs are included alongside malformed ones. What is counted below is whether the
  // two readers agree, not whether they refuse.
  return {
      {"the written file", S, s},
      {"white space after the record", S, s + " \n\t\r\n"},
      {"keys out of order", S,
       replaced(s, "\"id\": \"inventory_prediction_1\",\n  \"generatedAt\": \"2026-05-01T09:00:00+00:00\",",
                "\"generatedAt\": \"2026-05-01T09:00:00+00:00\",\n  \"id\": \"inventory_prediction_1\",")},
      {"unknown keys, one repeated", S, front("\"x\": 1, \"x\": [2, {\"y\": null}],")},
      {"unknown value 1e999 (well-formed)", S, front("\"x\": 1e999,")},
      {"unknown value nested 200 deep", S, front("\"x\": " + deep + ",")},
      {"unknown value malformed [1,}", S, front("\"x\": [1,},")},
      {"unknown value with a bad escape", S, front("\"x\": \"\\q\",")},
      {"unknown value with a lone surrogate", S, front("\"x\": \"\\udc8a\",")},
      {"unknown value 01", S, front("\"x\": 01,")},
      {"unknown value 1.", S, front("\"x\": 1.,")},
      {"unknown value -", S, front("\"x\": -,")},
      {"unknown value tru", S, front("\"x\": tru,")},
      {"unknown value with bad UTF-8", S, front("\"x\": \"\xC3\x28\",")},
      {"unknown key with a bad escape", S, front("\"\\q\": 1,")},
      {"missing required key (id)", S, replaced(s, "\"id\": \"inventory_prediction_1\",", "")},
      {"missing required key in an event", S, replaced(s, "\"usageType\": \"scheduled\",", "")},
      {"known key twice, equal values", S, replaced(s, "\"includePrn\": true,", "\"includePrn\": true, \"includePrn\": true,")},
      {"known key twice through an escape", S, front("\"\\u0069d\": \"x\",")},
      {"known key twice in an event", S, replaced(s, "\"unit\": \"錠\",\n      \"dispensedQuantity\"",
                                                  "\"unit\": \"錠\", \"unit\": \"錠\",\n      \"dispensedQuantity\"")},
      {"key with other capitals (DrugCode)", S, replaced(s, "\"drugCode\": ", "\"DrugCode\": ")},
      {"defaulted key null (eventIdentityKey)", S, replaced(s, "\"eventIdentityKey\": \"", "\"eventIdentityKey\": null, \"x\": \"")},
      {"defaulted list null (processedEvents)", S,
       replaced(s, "\"processedEvents\": [", "\"processedEvents\": null, \"x\": [")},
      {"required text null (drugName)", S, replaced(s, "\"drugName\": \"アムロジピン錠５ｍｇ\"", "\"drugName\": null")},
      {"count written 3.0", S, replaced(s, "\"minimumStockQuantity\": 60", "\"minimumStockQuantity\": 3.0")},
      {"count written 3e0", S, replaced(s, "\"minimumStockQuantity\": 60", "\"minimumStockQuantity\": 3e0")},
      {"count written \"3\"", S, replaced(s, "\"minimumStockQuantity\": 60", "\"minimumStockQuantity\": \"3\"")},
      {"negative count", S, replaced(s, "\"inputFileCount\": 2", "\"inputFileCount\": -1")},
      {"count past u64", S, replaced(s, "\"inputFileCount\": 2", "\"inputFileCount\": 18446744073709551616")},
      {"small count 256 (historyMonths)", S, replaced(s, "\"historyMonths\": 3", "\"historyMonths\": 256")},
      {"whole number written 28.5 (daysSupply)", S, replaced(s, "\"daysSupply\": 28", "\"daysSupply\": 28.5")},
      {"number 1e400 (dispensedQuantity)", S, replaced(s, "\"dispensedQuantity\": 28.0", "\"dispensedQuantity\": 1e400")},
      {"number 1e-400 reads as 0", S, replaced(s, "\"dispensedQuantity\": 28.0", "\"dispensedQuantity\": 1e-400")},
      {"number -0.0e+0", S, replaced(s, "\"dispensedQuantity\": 28.0", "\"dispensedQuantity\": -0.0e+0")},
      {"number +1", S, replaced(s, "\"dispensedQuantity\": 28.0", "\"dispensedQuantity\": +1")},
      {"flag written 1", S, replaced(s, "\"isTopical\": false", "\"isTopical\": 1")},
      {"flag written True", S, replaced(s, "\"isTopical\": false", "\"isTopical\": True")},
      {"enumeration name with other capitals", S, replaced(s, "\"confidence\": \"high\"", "\"confidence\": \"High\"")},
      {"impossible date 2024-02-30", S, replaced(s, "\"dispensingDate\": \"2026-03-01\"", "\"dispensingDate\": \"2024-02-30\"")},
      {"date written as a number", S, replaced(s, "\"dispensingDate\": \"2026-03-01\"", "\"dispensingDate\": 20260301")},
      {"event that is not a record", S, replaced(s, "\"processedEvents\": [", "\"processedEvents\": [\"x\",")},
      {"text with a lone surrogate", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"\\udc8a\"")},
      {"text with a leading surrogate alone", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"\\ud83dx\"")},
      {"text with a surrogate pair", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"\\ud83d\\udc8a\\u0000\"")},
      {"text with a bad escape", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"\\x41\"")},
      {"text with a raw tab", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"a\tb\"")},
      {"text with bad UTF-8", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"\xC3\x28\"")},
      {"text with overlong UTF-8", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"\xC0\xAF\"")},
      {"text with an encoded surrogate", S, replaced(s, "\"mainReason\": \"定期処方\"", "\"mainReason\": \"\xED\xA0\x80\"")},
      {"trailing comma in a list", S, replaced(s, "\"yjCodes\": [\n        \"2171022F1020\"\n      ]",
                                              "\"yjCodes\": [\"2171022F1020\",]")},
      {"trailing comma in a record", S, replaced(s, "\"high\": 1.1,\n    \"medium\": 1.25,\n    \"low\": 1.5",
                                                "\"high\": 1.1, \"medium\": 1.25, \"low\": 1.5,")},
      {"missing comma", S, replaced(s, "\"includePrn\": true,", "\"includePrn\": true")},
      {"missing colon", S, replaced(s, "\"includePrn\": true,", "\"includePrn\" true,")},
      {"safetyFactors with an unknown key only", S, replaced(s, "\"high\": 1.1,\n    \"medium\": 1.25,\n    \"low\": 1.5\n  }",
                                                "\"x\": [1.1, 1.25, 1.5]}")},
      {"safetyFactors array form", S,
       replaced(s, "{\n    \"high\": 1.1,\n    \"medium\": 1.25,\n    \"low\": 1.5\n  }", "[1.1, 1.25, 1.5]")},
      {"safetyFactors array too short", S,
       replaced(s, "{\n    \"high\": 1.1,\n    \"medium\": 1.25,\n    \"low\": 1.5\n  }", "[1.1, 1.25]")},
      {"safetyFactors array too long", S,
       replaced(s, "{\n    \"high\": 1.1,\n    \"medium\": 1.25,\n    \"low\": 1.5\n  }", "[1.1, 1.25, 1.5, 2]")},
      {"error as an array without fileName", S,
       replaced(s, "\"errors\": [\n    {", "\"errors\": [[\"READ_FAILED\", \"x\"], {")},
      {"error as a full array", S, replaced(s, "\"errors\": [\n    {", "\"errors\": [[\"READ_FAILED\", \"x\", null], {")},
      {"warning without fileName and count", S,
       replaced(s, "\"errors\": [\n    {", "\"errors\": [{\"code\": \"READ_FAILED\", \"message\": \"x\"}, {")},
      {"text after the record", S, s + "x"},
      {"a second record after the first", S, s + "{}"},
      {"closing bracket after the record", S, s + "\n]"},
      {"byte-order mark", S, "\xEF\xBB\xBF" + s},
      {"cut in half", S, s.substr(0, s.size() / 2)},
      {"empty", S, ""},
      {"a number instead of a record", S, "3"},
      {"empty array form", S, "[]"},
      {"dataset: the written file", D, d},
      {"dataset: without fileFingerprints and importSummary", D,
       replaced(replaced(d, "\"fileFingerprints\": [\n    \"f1\"\n  ],", ""), ",\n  \"importSummary\": {",
                ",\n  \"x\": {")},
      {"dataset: importSummary null", D, replaced(d, "\"importSummary\": {", "\"importSummary\": null, \"x\": {")},
      {"dataset: adopted row index null", D, replaced(d, "\"index\": \"\"", "\"index\": null")},
      {"dataset: unknown source", D, replaced(d, "\"source\": \"inventory_prediction\"", "\"source\": \"other\"")},
      {"dataset: adopted row without drugCode", D, replaced(d, "\"drugCode\": \"620000100\",\n      \"yjCodes\"",
                                                           "\"yjCodes\"")},
      {"dataset: event without drugCode", D, replaced(d, "\"drugCode\": \"620000101\",\n      \"yjCodes\"",
                                                      "\"yjCodes\"")},
      {"dataset: events not a list", D, replaced(d, "\"inventoryEvents\": [", "\"inventoryEvents\": {}, \"x\": [")},
  };
}

bool same_strictness() {
  int differ = 0;
  int refused = 0;
  const auto inputs = bad_inputs();
  std::printf("\nStrict reading: the same inputs through both readers\n");
  std::printf("  %-44s %-8s %-8s %s\n", "input", "own", "trial", "the trial's reason");
  for (const auto& input : inputs) {
    std::string own, trial;
    bool own_ok = false, trial_ok = false;
    // Both readers get the same text. A snapshot row is read as a snapshot and a dataset row as a
    // dataset.
    if (input.kind == Kind::snapshot) {
      auto a = read_stream_document<InventoryPredictionSnapshot>(input.text);
      auto b = ondemand_trial::read_snapshot_text(input.text);
      own_ok = a.has_value();
      trial_ok = b.has_value();
      own = a ? "" : a.error().message;
      trial = b ? "" : b.error();
      // When both readers accept but the records differ, this sets own_ok to true and trial_ok to
      // false. The row then counts as a disagreement, with "READ OTHERWISE" as the trial's reason.
      if (a && b && !(*a == *b)) trial_ok = !(own_ok = true), trial = "READ OTHERWISE";
    } else {
      auto a = read_stream_document<ReceiptDataset>(input.text);
      auto b = ondemand_trial::read_dataset_text(input.text);
      own_ok = a.has_value();
      trial_ok = b.has_value();
      own = a ? "" : a.error().message;
      trial = b ? "" : b.error();
      if (a && b && !(*a == *b)) trial_ok = !(own_ok = true), trial = "READ OTHERWISE";
    }
    // `differ` counts the disagreements. `refused` counts only the application's refusals and is
    // used just for the summary line.
    const bool same = own_ok == trial_ok;
    differ += same ? 0 : 1;
    refused += own_ok ? 0 : 1;
    // The trial's reason is cut to 70 characters so the table stays readable. The full reason of
    // the application's reader is printed only on rows that differ.
    std::printf("  %-44s %-8s %-8s %s%s\n", input.label.c_str(), own_ok ? "accepts" : "refuses",
                trial_ok ? "accepts" : "refuses", trial.substr(0, 70).c_str(), same ? "" : "   <-- DIFFERS");
    if (!same) std::printf("  %-44s own reason: %s\n", "", own.c_str());
  }
  std::printf("  %zu inputs, %d refused by the application's reader, %d judged otherwise by the trial\n",
              inputs.size(), refused, differ);
  // The check passes only when every input got the same verdict from both readers.
  return differ == 0;
}

// ---- making the stored files ---------------------------------------------

std::vector<fs::path> largest_stored_files(const fs::path& app_home) {
  // Walks the application folder recursively and keeps the largest .json file of each kind. It
  // returns at most one of each, snapshot first.
  fs::path snapshot, dataset;
  for (const auto& entry : fs::recursive_directory_iterator(app_home)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    const auto kind = kind_of(entry.path());
    fs::path* best = kind == Kind::snapshot ? &snapshot : kind == Kind::dataset ? &dataset : nullptr;
    // A file of the same size as the current best does not replace it, so the first one met is
    // kept.
    if (best != nullptr && (best->empty() || entry.file_size() > fs::file_size(*best))) *best = entry.path();
  }
  std::vector<fs::path> files;
  if (!snapshot.empty()) files.push_back(snapshot);
  if (!dataset.empty()) files.push_back(dataset);
  return files;
}

bool predict(const std::vector<std::string>& paths, const std::string& start, const std::string& end,
             const std::vector<std::string>& datasets, const std::string& drug_master) {
  // Only the dates, files, drug master and datasets vary between the two calls. The window,
  // business-day adjustment and high safety factor are the same for both.
  const Json request{{"request", datagen::prediction_request_json({.start = start,
                                                                    .end = end,
                                                                    .files = paths,
                                                                    .drug_master = drug_master,
                                                                    .datasets = datasets,
                                                                    .snapshots = {},
                                                                    .window_days = 3,
                                                                    .business_day_adjustment = true,
                                                                    .high_safety_factor = 1.1})}};
  // From its text, as the window's messages come.
  const auto answer =
      dispatch_command("predict_inventory", CommandPayload::of(parse_json(request.dump()).value_or(Json())));
  // On failure the dispatcher's reply is printed, and the caller abandons making the files.
  if (!answer.ok) std::fprintf(stderr, "predict_inventory: %s\n", answer.json.c_str());
  return answer.ok;
}

// The busy-year data set and, in a fresh application folder, the files of two
// predictions as prediction_week_bench leaves them.
std::vector<fs::path> make_stored_files(const fs::path& work) {
  // The steps run in order: generate the data set, point the store at a fresh folder, run the
  // first prediction, read back its saved dataset's id, then run the second prediction.
  const fs::path data = work / "data";
  const auto start = Clock::now();
  auto set = datagen::generate_data_set({*datagen::profile_named("busy-year"), 1}, data);
  if (!set) {
    std::fprintf(stderr, "datagen: %s\n", set.error().c_str());
    return {};
  }
  const fs::path home = work / "home";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  const auto months = claims_files_by_month(data);
  // The map is ordered by its YYYYMM keys, so iteration follows the calendar. Fewer than twelve
  // months yields no files.
  if (months.size() < 12) return {};
  std::vector<std::string> first;
  auto month = months.begin();
  // The files of the first eleven months are collected, which leaves `month` on the twelfth.
  for (int i = 0; i < 11; ++i, ++month) first.insert(first.end(), month->second.begin(), month->second.end());
  const std::string drug_master = (data / "drug_master" / "y_master.csv").string();
  const std::string m = month->first;  // the twelfth month, YYYYMM
  const std::string eleventh_start = m.substr(0, 4) + "-" + m.substr(4, 2) + "-01";
  // The first prediction covers days 1 to 7 of the twelfth month. For m = "202512" that is
  // 2025-12-01 to 2025-12-07.
  if (!predict(first, eleventh_start, m.substr(0, 4) + "-" + m.substr(4, 2) + "-07", {}, drug_master)) return {};
  auto listed = parse_json(dispatch_command("get_receipt_datasets", CommandPayload::of(Json())).json);
  if (!listed || listed->empty()) return {};
  // The second prediction uses the id of the first dataset that the command lists.
  const std::string dataset_id = (*listed)[0]["id"].get<std::string>();
  int year = std::stoi(m.substr(0, 4));
  int next = std::stoi(m.substr(4, 2)) + 1;
  // Rolls the month over into the next year: 202512 gives 2026-01-01 to 2026-01-07.
  if (next == 13) {
    next = 1;
    ++year;
  }
  char week_start[32], week_end[32];
  std::snprintf(week_start, sizeof week_start, "%04d-%02d-01", year, next);
  std::snprintf(week_end, sizeof week_end, "%04d-%02d-07", year, next);
  // The second prediction reads only the twelfth month's files, together with the saved dataset.
  if (!predict(month->second, week_start, week_end, {dataset_id}, drug_master)) return {};
  std::printf("generated busy-year and two predictions' stored files in %.1f s\n", seconds_since(start));
  return largest_stored_files(home);
}

}  // namespace

constexpr const char* kUsage =
    "usage: ondemand_reader_bench [--runs N] [STORED_FILE...]\n"
    "       ondemand_reader_bench --check [STORED_FILE...]\n"
    "Compares simdjson's On-Demand reading of the stored records with the application's own reader: the\n"
    "same records, the same strictness and (without --check) time and peak memory over N runs (7). Without\n"
    "files it makes them from the busy-year data set.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Child mode needs exactly "--child READER MODE FILE" and returns before anything else is
  // printed. That way the child's output holds only its RESULT or FAILED line.
  if (args.size() == 4 && args[0] == "--child") return measured_reading(args[1], args[2], args[3]);

  // --check is recognised only as the first argument, and --runs only right after it or first.
  const bool check_only = !args.empty() && args[0] == "--check";
  if (check_only) args.erase(args.begin());
  int runs = 7;
  if (args.size() >= 2 && args[0] == "--runs") {
    // A count that is not a number reads as 0 with atoi and becomes 1.
    runs = std::max(1, std::atoi(args[1].c_str()));
    args.erase(args.begin(), args.begin() + 2);
  }
  std::printf("On-Demand trial reader: %s\n", ondemand_trial::kernels().c_str());
  // The strictness table uses only built-in texts, so it runs whether or not files are given.
  bool ok = same_strictness();

  std::vector<fs::path> files(args.begin(), args.end());
  fs::path work;
  // Files are generated only when none were given and timing is wanted. --check without files runs
  // the strictness table alone.
  if (files.empty() && !check_only) {
    work = make_temp_dir("tavrel-ondemand-bench");
    files = make_stored_files(work);
    if (files.empty()) {
      std::fprintf(stderr, "could not make the stored files\n");
      fs::remove_all(work);
      return 1;
    }
  }
  if (!files.empty()) std::printf("\nThe same records\n");
  // The call comes before `&& ok`, so every file is still compared after an earlier failure.
  for (const auto& file : files) ok = same_records(file) && ok;

  if (!check_only) {
    // The children run this very executable, resolved through /proc/self/exe, however the program
    // was started.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<Contender> contenders = {
        {"application's reader (json_stream)", self, "current"},
        {"On-Demand trial, SIMD walk", self, "ondemand"},
    };
    const std::string baseline = self + "_baseline";
    // The baseline build is looked for beside this program under a "_baseline" suffix. It is timed
    // only when present.
    if (fs::exists(baseline)) contenders.push_back({"On-Demand trial, portable walk", baseline, "ondemand"});
    std::printf("\nload average at the start: ");
    // The load average is printed so that busy-machine timings can be recognised.
    if (std::ifstream load("/proc/loadavg"); load) {
      std::string line;
      std::getline(load, line);
      std::printf("%s\n", line.c_str());
    }
    // As above, each file is timed even after an earlier failure.
    for (const auto& file : files) ok = time_file(file, contenders, runs) && ok;
  }
  // When TAVREL_BENCH_KEEP is set, the generated folder is kept and its path printed; otherwise it
  // is removed.
  if (!work.empty() && std::getenv("TAVREL_BENCH_KEEP") == nullptr) fs::remove_all(work);
  if (!work.empty() && std::getenv("TAVREL_BENCH_KEEP") != nullptr) std::printf("kept %s\n", work.c_str());
  return ok ? 0 : 1;
}
