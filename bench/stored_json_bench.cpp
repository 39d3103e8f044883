// Times writing and strictly re-reading stored JSON in the shape of a year's
// claims dataset (a long list of stored events), then any real stored files
// named on the command line (a claims dataset or a prediction snapshot, as
// left by `TAVREL_BENCH_KEEP=1 prediction_week_bench`).
//
//   stored_json_bench [EVENT_COUNT] [STORED_FILE...]
//
// Each figure is given for the first run in this process (memory the process
// never used before, as in a command's own process) and as the best of three
// runs (memory used before and freed again). Where RapidJSON or simdjson are
// installed, their validating parsers are timed on the same text for
// comparison; the application reads with its own strict one-pass reader.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "prediction/snapshot_records.hpp"
#include "claims/stored_event.hpp"
#include "platform/files.hpp"
#include "platform/json_file.hpp"
#include "platform/json_stream.hpp"
#include "claims/claims_dataset.hpp"
#include "bench_usage.hpp"

#if __has_include(<rapidjson/reader.h>)
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
// Set only when the RapidJSON header is found, so compare_parsers times RapidJSON only where it is
// installed.
#define TAVREL_HAVE_RAPIDJSON 1
#endif
#if defined(TAVREL_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// VmHWM is the process's peak resident size in kB. For example, "VmHWM:   204800 kB" gives 200:
// atol skips the spaces and stops at " kB". Returns -1 when the line is missing, as off Linux.
long peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}

// Runs `step` three times; prints the first and the best rate over `bytes`.
template <class Step>
void time_step(const char* label, std::size_t bytes, Step step) {
  // best starts huge so that the first run always replaces it.
  double first = 0, best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    // A single failed run exits the whole process with status 1, so no later figure is printed.
    if (!step()) {
      std::printf("  %-44s FAILED\n", label);
      std::exit(1);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (i == 0) first = s;
    best = std::min(best, s);
  }
  // Rates are in decimal megabytes. For example, 50,000,000 bytes in 0.25 s is 200 MB/s.
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("  %-44s first %6.0f MB/s   best %6.0f MB/s   (%.3f s)\n", label, mb / first, mb / best, best);
}

// Strict validation without records: one value, no byte-order mark, nothing
// after it.
bool validate_file(const fs::path& path) {
  // Reads from the file through a source rather than loading the whole text first.
  JsonFileSource source(path);
  if (!source.opened()) return false;
  JsonCursor c(source);
  // Fails on a leading byte-order mark, a malformed value, or anything left after the one value.
  return !c.starts_with_bom() && c.skip_value() && c.at_end();
}

void compare_parsers([[maybe_unused]] const std::string& text) {
#if defined(TAVREL_HAVE_RAPIDJSON)
  // The handler's Default accepts every event, so only tokenising and validation are timed.
  struct Counter : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Counter> {
    bool Default() { return true; }
  };
  time_step("RapidJSON SAX, validate only (in memory)", text.size(), [&] {
    rapidjson::Reader reader;
    Counter handler;
    rapidjson::MemoryStream stream(text.data(), text.size());
    // Full precision and UTF-8 checking match the strictness of the application's own reader.
    return !reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag>(stream, handler)
                .IsError();
  });
#endif
#if defined(TAVREL_HAVE_SIMDJSON)
  // The parser lives outside the timed step, so its buffers can be reused across the three runs.
  // The padded copy is made inside each run, so the copy is counted too.
  simdjson::dom::parser parser;
  time_step("simdjson DOM, validate (padded copy + parse)", text.size(), [&] {
    simdjson::padded_string padded(text);
    simdjson::dom::element root;
    return !parser.parse(padded).get(root);
  });
#endif
}

std::vector<StoredInventoryEvent> synthetic_events(std::size_t count) {
  // The fixed seed gives the same events in every run of the program.
  std::mt19937_64 rng(7);
  auto hex = [&] {
    static constexpr char digits[] = "0123456789abcdef";
    // Each key is 64 random lowercase hex digits.
    std::string s(64, '0');
    for (char& c : s) c = digits[rng() % 16];
    return s;
  };
  std::vector<StoredInventoryEvent> events(count);
  for (auto& e : events) {
    e.stored_patient_key = hex();
    e.stored_episode_key = hex();
    e.event_dedup_key = hex();
    e.event_identity_key = hex();
    e.event_content_key = e.event_dedup_key;
    // Days 1 to 28 are valid in March.
    e.dispensing_date = Date{std::chrono::year{2026} / 3 / static_cast<unsigned>(1 + rng() % 28)};
    e.receipt_month = "202603";
    // "62" followed by seven digits from 1000000 to 9999999, nine characters in all.
    e.drug_code = "62" + std::to_string(1000000 + rng() % 9000000);
    e.yj_codes = {"2171022F1020"};
    e.drug_name = "アムロジピン錠５ｍｇ「テスト」";
    e.unit = "錠";
    e.dispensed_quantity = static_cast<double>(rng() % 90) + 0.5;
    e.days_supply = static_cast<std::int64_t>(rng() % 90);
    e.usage_type = "scheduled";
    e.dosage_form = "internal";
    e.is_internal_medicine = true;
  }
  return events;
}

// T is the record type stored in the file, and events_key names the JSON list that the listing
// read checks and counts.
template <class T>
void time_stored_file(const fs::path& path, const char* what, std::string_view events_key) {
  const std::size_t size = fs::file_size(path);
  std::printf("%s: %s, %.1f MB\n", path.filename().c_str(), what, static_cast<double>(size) / 1e6);
  time_step("read into records, straight from the file", size, [&] { return read_stream_file<T>(path).has_value(); });
  time_step("listing read: events checked and counted", size, [&] {
    CountedLists events({events_key});
    return read_stream_file<T>(path, &events).has_value();
  });
  time_step("validate only, straight from the file", size, [&] { return validate_file(path); });
  // The text is read once for the in-memory timings; if the read fails, the rest of this file is
  // skipped.
  auto text = read_file(path);
  if (!text) return;
  time_step("read into records, text already in memory", size,
            [&] { return read_stream_document<T>(*text).has_value(); });
  {
    // Parsed once outside the timing, so the write timing covers only serialising.
    const auto record = read_stream_document<T>(*text);
    time_step("write the records back (to_json_text, pretty)", size,
              [&] { return record && to_json_text(*record, JsonStyle::pretty).has_value(); });
    // A file the application wrote is written back to the byte.
    const bool same = record && to_json_text(*record, JsonStyle::pretty).value_or("") == *text;
    // Compares the pretty output with the file's bytes; an empty or failed write counts as
    // different.
    std::printf("  written back: %s\n", same ? "the file's text to the byte" : "DIFFERS from the file");
  }
  compare_parsers(*text);
}

}  // namespace

constexpr const char* kUsage =
    "usage: stored_json_bench [EVENT_COUNT] [STORED_FILE...]\n"
    "Times writing and strictly reading stored JSON of EVENT_COUNT stored events (136000), then of each\n"
    "stored file named.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  // strtoull gives 0 for a non-numeric argument, which makes an empty list.
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 136000;
  const auto events = synthetic_events(count);
  std::string pattern = (fs::temp_directory_path() / "tavrel-json-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in the string's own buffer, so `pattern` then names the new
  // folder.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path file = dir / "events.json";

  std::string text;
  // Written once untimed to learn the size that every rate below is computed over.
  const auto written = to_json_text(events, JsonStyle::pretty);
  if (!written) return 1;
  const std::size_t size = written->size();
  std::printf("%zu stored events, %.1f MB of pretty JSON\n", count, static_cast<double>(size) / 1e6);
  // The last run's text is kept for the file comparison and the in-memory reads below.
  time_step("write: to_json_text (pretty) into a string", size, [&] {
    auto t = to_json_text(events, JsonStyle::pretty);
    if (!t) return false;
    text = std::move(*t);
    return true;
  });
  // The writer's own speed: into memory this process has already touched.
  std::string sink(size + 4096, ' ');
  // `sink` was allocated with room to spare, and clear keeps that capacity. Each run then appends
  // into memory already touched, with no growth, and checks that the length matches the string
  // writer's.
  time_step("write: into memory already in use", size, [&] {
    sink.clear();
    JsonWriter w(JsonStyle::pretty, [&](std::string_view piece) {
      sink.append(piece);
      return true;
    });
    write_json(w, events);
    return w.finish() && sink.size() == size;
  });
  time_step("write: straight into a file, piece by piece", size, [&] {
    // The file is removed first so that each exclusive write creates a new file.
    fs::remove(file);
    return write_json_file(file, events, JsonStyle::pretty, JsonFileMode::exclusive).has_value();
  });
  // The file writer must produce exactly the string writer's bytes; otherwise the program exits
  // with status 1.
  if (read_file(file).value_or("") != text) {
    std::fprintf(stderr, "the file differs from the text\n");
    return 1;
  }
  time_step("read into records, straight from the file", size, [&] {
    auto back = read_stream_file<std::vector<StoredInventoryEvent>>(file);
    // A run only counts when the count and the middle event match what was written.
    return back && back->size() == count && (*back)[count / 2] == events[count / 2];
  });
  time_step("read into records, text already in memory", size, [&] {
    auto back = read_stream_document<std::vector<StoredInventoryEvent>>(text);
    // Here the last event is checked instead of the middle one.
    return back && back->size() == count && back->back() == events.back();
  });
  time_step("validate only, straight from the file", size, [&] { return validate_file(file); });
  compare_parsers(text);
  // The synthetic folder is removed before the named files are timed; those are only read, never
  // written.
  fs::remove_all(dir);

  // Named files start at argv[2], because argv[1] is always taken as the event count.
  for (int i = 2; i < argc; ++i) {
    const fs::path path = argv[i];
    const std::string name = path.filename().string();
    // The record type is chosen by file name prefix. For example, "receipt_dataset_1.json" is read
    // as a ReceiptDataset, counting "inventoryEvents".
    if (name.starts_with("receipt_dataset")) {
      time_stored_file<ReceiptDataset>(path, "claims dataset", "inventoryEvents");
    } else if (name.starts_with("inventory_prediction")) {
      time_stored_file<InventoryPredictionSnapshot>(path, "prediction snapshot", "processedEvents");
    } else {
      // A file of any other name is only validated, since its record type is unknown.
      const std::size_t file_size = fs::file_size(path);
      std::printf("%s: %.1f MB\n", name.c_str(), static_cast<double>(file_size) / 1e6);
      time_step("validate only, straight from the file", file_size, [&] { return validate_file(path); });
    }
  }
  // The peak covers the whole process, including the synthetic events held throughout.
  std::printf("peak RSS %ld MB\n", peak_rss_mb());
  return 0;
}
