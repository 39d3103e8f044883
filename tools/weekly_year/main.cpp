// tavrelorrin-weekly-year: a pharmacy's weekly updates, week after week,
// through tavrelorrin-cli on generated data, with every outcome checked.
//
//   tavrelorrin-weekly-year --cli PATH [--profile small|weekly-small|busy-year] [--weeks N] [--seed N]
//                           [--calendar ahead|as-generated] [--work DIR] [--keep yes]
//
// Every run is made today, so the forecast review can only evaluate a
// prediction made before its period: with --calendar ahead (the default) the
// data set starts on the first day of the month after next and every week's
// run happens before the period it predicts; later weeks' claims then show
// what was dispensed in it. --calendar as-generated keeps the profile's own
// dates (all in the past, so no review period is ever evaluated).
//
// Generates the profile's data set with its weekly files, points
// XDG_DATA_HOME at a folder of its own, and then, as the pharmacist would:
// accepts the terms, sets the drug master, imports the package master and
// saves the stock column mapping; each week imports that week's stock CSV,
// runs run_weekly_cockpit on that week's claims files (every fifth week with
// the week before's files again), decides on the rows and exports the weekly
// CSV; at the end exports the market CSV once (for the conversion history)
// and calls reset_business_diagnosis_data. It checks the groups and reasons
// of every row, the first-time candidates, the high-cost threshold, the stock
// shortfalls, the review summary, that decisions survive later weeks, that the
// CSV holds exactly the approved rows and what the reset removes and keeps.
// The first failure ends it with a message and exit status 1.
//
// CTest runs six weeks of the weekly-small data set. The full year (52 weeks of
// the busy-year data set; several minutes):
//   build/tavrelorrin-weekly-year --cli build/tavrelorrin-cli --profile busy-year
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_calls.hpp"
#include "data_set.hpp"
#include "platform/dates.hpp"
#include "platform/files.hpp"
#include "prediction_request.hpp"
#include "week_checks.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;
using namespace tavrel::weekly_year;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: tavrelorrin-weekly-year --cli PATH [--profile small|weekly-small|busy-year] [--weeks N] [--seed N] "
    "[--calendar ahead|as-generated] [--work DIR] [--keep yes]\n"
    "  the full year: tavrelorrin-weekly-year --cli build/tavrelorrin-cli --profile busy-year\n";

// The exact messages the CLI's PARSE_FAILED answers must carry: the first when a run names a stock
// snapshot that was never imported, the second when an export has no approved rows to write.
constexpr const char* kNoStockMessage = "現在庫CSVが未インポートです。事前インポートで現在庫CSVを取り込んでください。";
constexpr const char* kNoApprovedRows = "CSVに出力する承認済みの発注薬がありません。";

struct Arguments {
  fs::path cli;
  std::string profile = "weekly-small";
  // Larger than the data set's week count is clamped to it in run_year.
  std::size_t weeks = 0;  // 0: every week of the data set
  std::uint64_t seed = 1;
  bool calendar_ahead = true;
  fs::path work;
  bool keep = false;
};

// Accepts only a whole unsigned decimal number: "12" gives 12, while "", "12x" and "-3" are
// refused.
bool parse_count(const std::string& text, std::uint64_t& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// Arguments come as key and value pairs, so argc must be odd. For example "--cli X --weeks" has
// argc 4 and is refused. An unknown key or a value that does not parse refuses the whole line, a
// repeated key keeps its last value, and --cli is required.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments a;
  if (argc % 2 == 0) return std::nullopt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    std::uint64_t n = 0;
    if (key == "--cli") a.cli = value;
    else if (key == "--profile") a.profile = value;
    else if (key == "--weeks" && parse_count(value, n)) a.weeks = n;
    else if (key == "--seed" && parse_count(value, n)) a.seed = n;
    else if (key == "--work") a.work = value;
    else if (key == "--calendar" && (value == "ahead" || value == "as-generated")) a.calendar_ahead = value == "ahead";
    else if (key == "--keep" && (value == "yes" || value == "no")) a.keep = value == "yes";
    else return std::nullopt;
  }
  if (a.cli.empty()) return std::nullopt;
  return a;
}

// Zero-pads to two digits: 3 gives "03", 12 gives "12", and 100 stays "100".
std::string two_digits(std::size_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%02zu", n);
  return text;
}

// Adds the days on sys_days, so month and year ends roll over; a text that is not a date stops the
// driver.
std::string day_after(const std::string& day, int days) {
  auto date = parse_date(day);
  if (!date) fail("not a date: " + day);
  return format_date(Date{std::chrono::sys_days(*date) + std::chrono::days{days}});
}

// Only a JSON unsigned integer passes; a negative or fractional number, a string or null stops the
// driver.
std::uint64_t count(const Json& j) {
  if (!j.is_number_unsigned()) fail("not a count: " + j.dump());
  return j.get<std::uint64_t>();
}

// The prediction conditions of the weekly screen: the next seven days after
// the week, three history months, Monday to Saturday.
Json prediction_request(const std::string& start, const std::string& end, const std::vector<std::string>& files,
                        const std::string& drug_master) {
  // The one dataset name makes every week's request name the same saved claims dataset.
  return datagen::prediction_request_json({.start = start,
                                           .end = end,
                                           .files = files,
                                           .drug_master = drug_master,
                                           .datasets = {"receipt_dataset_the_screen_remembered"}});
}

// Every file below `root` with its bytes, keyed by the path below it.
std::map<std::string, std::string> files_below(const fs::path& root) {
  // Keys use generic_string, so names compare with "/" on every platform. An error while listing
  // ends the loop and then stops the driver, rather than returning a partial map.
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    auto bytes = read_file(it->path());
    if (!bytes) fail("cannot read " + it->path().string());
    files[fs::relative(it->path(), root).generic_string()] = std::move(*bytes);
  }
  if (ec) fail("cannot list " + root.string());
  return files;
}

// Only the top folder counts, and a file directly in the root never does.
// "weekly_cockpit/a.json.tmp" is a business file, while "receipt_datasets/a.tmp" is not.
bool is_business_file(const std::string& relative) {
  const auto folder = relative.substr(0, relative.find('/'));
  if (relative.find('/') == std::string::npos) return false;
  if (folder == "receipt_datasets" || folder == "inventory_predictions") return relative.ends_with(".json");
  if (folder == "weekly_cockpit") return relative.ends_with(".json") || relative.ends_with(".json.tmp");
  return false;
}

// The derived index beside the stores: rebuilt from them whenever needed.
bool is_store_index_file(const std::string& relative) { return relative.starts_with("store_index/"); }

// Stops the driver when the file is missing or is not JSON, so callers always get a document.
Json read_json_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) fail("cannot read " + path.string());
  auto doc = parse_json(*bytes);
  if (!doc) fail(path.string() + " is not JSON");
  return std::move(*doc);
}

// The threshold of the next week: the most frequent estimated amount of the
// rows that needed an order, so that some row meets it exactly.
double threshold_from(const Json& run) {
  // Only rows with a positive numeric amount and a positive required quantity count. The map
  // orders amounts ascending and only a strictly larger count replaces the best, so ties go to the
  // smallest amount. With amounts 300, 300, 500, 500 and 700 the threshold is 300. With no such
  // row it stays 10000.
  std::map<double, int> seen;
  for (const auto& row : run.at("rows")) {
    const auto& amount = row.at("estimatedOrderAmount");
    if (amount.is_number() && amount.get<double>() > 0 && row.at("order").at("requiredQuantity").get<double>() > 0) {
      ++seen[amount.get<double>()];
    }
  }
  double best = 10000;
  int best_count = 0;
  for (const auto& [amount, n] : seen) {
    if (n > best_count) best = amount, best_count = n;
  }
  return best;
}

int run_year(int argc, char** argv) {
  auto parsed = parse_arguments(argc, argv);
  if (!parsed) {
    // Status 2 for a bad command line, like the CLI's own usage error; no work folder has been
    // made yet.
    std::cerr << kUsage;
    return 2;
  }
  const Arguments args = *parsed;
  auto profile = datagen::profile_named(args.profile);
  if (!profile) {
    std::cerr << kUsage;
    return 2;
  }

  // Moves the data set to start two months after the current one; year_month arithmetic wraps the
  // year, so a run in November starts in January. The prediction period of each week then still
  // lies ahead of today.
  if (args.calendar_ahead) {
    const auto today = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    const auto first = std::chrono::year_month(today.year(), today.month()) + std::chrono::months{2};
    profile->first_year = static_cast<int>(first.year());
    profile->first_month = static_cast<int>(static_cast<unsigned>(first.month()));
  }

  fs::path work = args.work;
  if (work.empty()) {
    // mkdtemp replaces the XXXXXX in place, so the pattern string becomes the new folder's path.
    std::string pattern = (fs::temp_directory_path() / "tavrel-weekly-year-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("cannot make a work folder");
    work = pattern;
  }
  const fs::path data = work / "data", xdg = work / "xdg", exports = work / "exports";
  const fs::path app = xdg / "tavrelorrin";
  std::error_code ec;
  fs::create_directories(exports, ec);
  fs::create_directories(xdg, ec);
  if (ec) fail("cannot create " + work.string());
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  const auto started = Clock::now();

  set_step("generating the data set");
  auto set = datagen::generate_data_set({*profile, args.seed, datagen::FileEncoding::cp932, true}, data);
  if (!set) fail(set.error());
  // A week count of 0 takes every week, and a larger count is cut to the data set's size. At least
  // two weeks are needed because week 2 tests the refused run.
  const std::size_t weeks = args.weeks == 0 ? set->weeks.size() : std::min(args.weeks, set->weeks.size());
  if (weeks < 2) fail("the data set has fewer than two weeks");
  const std::string drug_master = (data / set->master.csv_path).string();
  std::cout << "weekly-year: " << args.profile << " seed " << args.seed << ", " << weeks << " of "
            << set->weeks.size() << " weeks from " << set->weeks[0].first_day << ", work folder " << work.string()
            << "\n";

  // The work folder doubles as the scratch folder, so payload.json is written beside data, xdg and
  // exports.
  Cli cli(args.cli, work);

  // ---- What the pharmacist sets up once.
  set_step("setup");
  // The current versions are sent back as they came, so acceptance matches whatever terms the CLI
  // reports.
  const Json consent = cli.expect_ok("get_legal_consent");
  cli.expect_ok("accept_legal_consent", {{"request",
                                          {{"termsVersion", consent.at("currentTermsVersion")},
                                           {"privacyVersion", consent.at("currentPrivacyVersion")},
                                           {"dpaVersion", consent.at("currentDpaVersion")}}}});
  Json settings = cli.expect_ok("get_settings");
  settings["drugMasterPath"] = drug_master;
  settings["saveHistory"] = true;
  cli.expect_ok("update_settings", {{"settings", settings}});
  cli.expect_ok("import_hot_code_master_command", {{"filePath", (data / set->packages.hot_zip).string()}});
  const std::string first_stock = (data / set->weeks[0].stock_csv).string();
  // The column mapping is worked out once from the first week's stock CSV. It is then reused for
  // every week, which assumes all weeks share that header.
  const Json preview = cli.expect_ok("preview_stock_csv", {{"filePath", first_stock}});
  const Json inferred = cli.expect_ok("infer_stock_csv_columns", {{"headers", preview.at("headers")},
                                                                  {"sampleRows", preview.at("rows")},
                                                                  {"headerSignature", preview.at("headerSignature")}});
  const Json mapping = inferred.at("mapping");
  const Json saved_mapping = cli.expect_ok(
      "save_stock_column_mapping_command",
      {{"request",
        {{"displayName", "週次の在庫CSV"}, {"headerSignature", preview.at("headerSignature")}, {"columnMapping", mapping}}}});
  // Without an id in the answer, the weekly imports send the mapping alone.
  const Json mapping_id = saved_mapping.contains("id") ? saved_mapping.at("id") : Json();

  // ---- The weeks.
  std::set<std::string> previous_keys;
  std::vector<Json> decided_runs;  // each run as the decisions left it, then with its CSV name
  WeekTally total;
  // datasets and snapshots count what the CLI should have stored so far, and each week's checks
  // compare the stored lists against them.
  std::uint64_t evaluated_weeks = 0, datasets = 0, snapshots = 0;
  double slowest_run = 0, all_runs = 0;
  Json previous_run, last_request;
  std::vector<std::string> last_files;
  for (std::size_t w = 0; w < weeks; ++w) {
    const auto& week = set->weeks[w];
    const std::size_t number = w + 1;
    set_step("week " + two_digits(number));

    // This week's stock.
    Json import_request = {{"filePath", (data / week.stock_csv).string()},
                           {"stockAsOfDate", week.last_day},
                           {"columnMapping", mapping}};
    if (!mapping_id.is_null()) import_request["mappingId"] = mapping_id;
    const Json imported = cli.expect_ok("import_stock_snapshot_command", {{"request", import_request}});
    const std::string stock_id = imported.at("snapshot").at("stockSnapshotId").get<std::string>();

    // This week's claims files; every fifth week the week before's again.
    std::vector<std::string> files;
    for (const auto& f : week.claims_files) files.push_back((data / f).string());
    std::uint64_t repeated = 0;
    // Weeks 5, 10, 15 and so on also send the previous week's files, which are already imported. w
    // is then at least 4, so weeks[w - 1] exists. repeated is the duplicateFileCount the import
    // summary must report.
    if (number % 5 == 0) {
      for (const auto& f : set->weeks[w - 1].claims_files) {
        files.push_back((data / f).string());
        ++repeated;
      }
    }
    // The prediction covers the seven days after the week: from one day after its last day through
    // seven days after.
    const std::string start = day_after(week.last_day, 1), end = day_after(week.last_day, 7);
    WeekInputs inputs;
    inputs.previous_keys = previous_keys;
    inputs.stock = week.stock;
    Json request = {{"prediction", prediction_request(start, end, files, drug_master)}};
    // Three threshold cases. Week 1 leaves the key out and expects the default of 10000. Week 3
    // sends a negative value, which must be classified as 0. Every other week uses threshold_from
    // on the previous week's run.
    if (number == 1) {
      inputs.threshold = 10000;  // the default, with the key left out
    } else if (number == 3) {
      request["highCostOrderAmountThreshold"] = -500;  // recorded and classified as 0
      inputs.threshold = 0;
    } else {
      inputs.threshold = threshold_from(previous_run);
      request["highCostOrderAmountThreshold"] = inputs.threshold;
    }
    // Odd weeks name the imported snapshot and even weeks send a blank id. The conditions check
    // below expects both to end at this week's snapshot.
    request["stockSnapshotId"] = number % 2 == 1 ? Json(stock_id) : Json("  ");

    // A stock snapshot id that names none stops the run before the
    // prediction stores anything.
    if (number == 2) {
      Json wrong = request;
      wrong["stockSnapshotId"] = "stock_snapshot_not_imported";
      const auto refused = cli.call("run_weekly_cockpit", {{"request", wrong}});
      if (refused.ok || refused.json != Json{{"code", "PARSE_FAILED"}, {"message", kNoStockMessage}}) {
        fail("an unknown stock snapshot id answered " + refused.text);
      }
      if (cli.expect_ok("get_inventory_prediction_snapshots").size() != snapshots ||
          cli.expect_ok("get_receipt_datasets").size() != datasets) {
        fail("the refused run stored a prediction or a claims dataset");
      }
    }

    const auto run_started = Clock::now();
    const Json run = cli.expect_ok("run_weekly_cockpit", {{"request", request}});
    const double run_seconds = std::chrono::duration<double>(Clock::now() - run_started).count();
    slowest_run = std::max(slowest_run, run_seconds);
    all_runs += run_seconds;

    // The run's conditions, stores and import statistics.
    const Json& conditions = run.at("conditions");
    if (conditions.at("stockSnapshotId") != stock_id || conditions.at("stockSnapshotAsOfDate") != week.last_day ||
        conditions.at("predictionStartDate") != start || conditions.at("predictionEndDate") != end) {
      fail("the run's conditions " + conditions.dump());
    }
    if (cli.expect_ok("get_latest_weekly_cockpit") != run) fail("the newest stored run is not the run answered");
    const Json stored_datasets = cli.expect_ok("get_receipt_datasets");
    const Json stored_snapshots = cli.expect_ok("get_inventory_prediction_snapshots");
    // The counters go up before the comparison: week 1 expects one dataset and one snapshot, week
    // 2 two of each, and so on.
    if (stored_datasets.size() != ++datasets || stored_snapshots.size() != ++snapshots) {
      fail("expected " + std::to_string(datasets) + " claims datasets and " + std::to_string(snapshots) +
           " prediction snapshots, found " + std::to_string(stored_datasets.size()) + " and " +
           std::to_string(stored_snapshots.size()));
    }
    // Takes the first listed dataset as the newest one, which is the one this run created.
    const Json newest_dataset =
        cli.expect_ok("get_receipt_dataset", {{"id", stored_datasets.at(0).at("id")}});
    if (run.at("importSummary") != newest_dataset.at("importSummary")) {
      fail("the import summary " + run.at("importSummary").dump() + " is not the new dataset's " +
           newest_dataset.at("importSummary").dump());
    }
    // Each week brings claims files not seen before, so a zero count of new events means the
    // import missed them.
    if (count(run.at("importSummary").at("newEventCount")) == 0) fail("a new week brought no new events");
    if (count(run.at("importSummary").at("duplicateFileCount")) != repeated) {
      fail("duplicateFileCount " + run.at("importSummary").at("duplicateFileCount").dump() + ", repeated files " +
           std::to_string(repeated));
    }
    if (run.at("dataQuality").at("status") == "blocking") fail("a run went ahead on a blocking report");

    // Groups, reasons and flags, worked out again.
    for (const auto& profile_row : cli.expect_ok("get_seasonality_analysis", {{"predictionStartDate", start}})
                                       .at("profiles")) {
      if (profile_row.at("highSeasonality").get<bool>()) {
        inputs.seasonal_codes.insert(profile_row.at("drugCode").get<std::string>());
      }
    }
    WeekTally tally;
    check_new_run(run, inputs, tally);
    const Json review = cli.expect_ok("get_forecast_review");
    check_review_summary(run, review);
    evaluated_weeks += !run.at("forecastReview").at("evaluatedPeriodId").is_null();
    // Added only after check_new_run, so this week's candidates are judged against earlier weeks
    // alone.
    add_order_candidates(run, previous_keys);

    // Decisions.
    const Json decisions = plan_decisions(run);
    const Json decided = cli.expect_ok("update_weekly_cockpit_decisions", {{"request", decisions}});
    check_decided_run(run, decided, decisions, tally);
    // Reads the stored run file directly, so the decisions must have reached disk and not only the
    // answer.
    check_same_decisions(read_json_file(app / "weekly_cockpit" / (run.at("id").get<std::string>() + ".json")),
                         decided);

    // The weekly CSV.
    const fs::path out = exports / ("week_" + two_digits(number));
    // One folder per week, so the no-approval case can check that nothing at all was written into
    // it.
    fs::create_directories(out, ec);
    const Json csv_request = {{"request",
                               {{"runId", run.at("id")},
                                {"outputDir", out.string()},
                                {"csvWithBom", false},
                                {"decimalPlaces", 1}}}};
    const auto exported = cli.call("export_weekly_cockpit_csv", csv_request);
    Json latest = cli.expect_ok("get_latest_weekly_cockpit");
    // With nothing approved, the export must be refused with the exact message and leave the
    // folder empty. Otherwise the CSV must hold exactly the approved rows of the stored run.
    if (decided.at("summary").at("approvedCount") == 0) {
      if (exported.ok || exported.json != Json{{"code", "PARSE_FAILED"}, {"message", kNoApprovedRows}} ||
          !fs::is_empty(out)) {
        fail("a run without approved rows exported: " + exported.text);
      }
    } else {
      if (!exported.ok) fail("export_weekly_cockpit_csv failed: " + exported.text);
      check_weekly_csv(latest, exported.json.at("outputCsvPath").get<std::string>(),
                       count(exported.json.at("exportedRowCount")), tally);
    }
    // The export may only add the CSV file name to the decided run; any other difference fails.
    Json expected_latest = decided;
    expected_latest["outputCsvFileName"] = latest.at("outputCsvFileName");
    if (latest != expected_latest) fail("the export changed more of the run than its CSV file name");

    // Every earlier run still holds its decisions and its CSV name.
    for (const auto& earlier : decided_runs) {
      const Json stored = read_json_file(app / "weekly_cockpit" / (earlier.at("id").get<std::string>() + ".json"));
      check_same_decisions(stored, earlier);
      if (stored.at("outputCsvFileName") != earlier.at("outputCsvFileName")) fail("an earlier run lost its CSV name");
    }
    // Keeps the run as stored after the export, CSV name included, for the later checks of earlier
    // runs.
    decided_runs.push_back(latest);
    previous_run = run;
    last_request = request;
    last_files = files;

    std::string review_text = "none";
    if (const Json& r = run.at("forecastReview"); !r.at("evaluatedPeriodId").is_null()) {
      review_text = "short " + r.at("shortfallCount").dump() + " fit " + r.at("appropriateCount").dump() + " excess " +
                    r.at("excessCount").dump() + " unused " + r.at("actualNoneCount").dump() + " proposals " +
                    r.at("correctionProposalCount").dump();
    }
    // snprintf cuts the line at the buffer's size rather than overrunning it.
    char line[600];
    std::snprintf(line, sizeof line,
                  "week %02zu %s..%s files %zu%s | rows %3llu now %3llu review %3llu none %3llu | first %3llu "
                  "high-cost %2llu (at threshold %llu, threshold %.0f) shortfall %3llu | approved %3llu skipped %3llu "
                  "pending %3llu csv %3llu | review %s | %.2f s\n",
                  number, week.first_day.c_str(), week.last_day.c_str(), files.size(),
                  repeated ? " (repeats)" : "", (unsigned long long)tally.rows, (unsigned long long)tally.order_now,
                  (unsigned long long)tally.needs_review, (unsigned long long)tally.no_action,
                  (unsigned long long)tally.first_candidates, (unsigned long long)tally.high_cost,
                  (unsigned long long)tally.high_cost_at_threshold, inputs.threshold,
                  (unsigned long long)tally.shortfalls, (unsigned long long)tally.approved,
                  (unsigned long long)tally.skipped, (unsigned long long)tally.pending,
                  (unsigned long long)tally.csv_rows,
                  review_text.c_str(), run_seconds);
    std::cout << line << std::flush;
    // Week totals feed the final year checks and the summary line.
    total.rows += tally.rows;
    total.order_now += tally.order_now;
    total.needs_review += tally.needs_review;
    total.no_action += tally.no_action;
    total.first_candidates += tally.first_candidates;
    total.high_cost += tally.high_cost;
    total.high_cost_at_threshold += tally.high_cost_at_threshold;
    total.shortfalls += tally.shortfalls;
    total.stock_unmatched += tally.stock_unmatched;
    total.without_package += tally.without_package;
    total.seasonal += tally.seasonal;
    total.approved += tally.approved;
    total.skipped += tally.skipped;
    total.pending += tally.pending;
    total.csv_rows += tally.csv_rows;
    total.package_choices += tally.package_choices;
  }

  // ---- The last week once more, with the threshold set to an amount the
  // week's rows came to: the same order lines again, one of them exactly at
  // the threshold; no new claims file, so the import statistics fall back to
  // the repeated-file count of the data-quality report.
  {
    set_step("the last week again at an exact threshold");
    // Takes the first row outside no_action with a positive amount in the last week's run. The
    // same order lines come back, so at least one row sits exactly at this threshold.
    double exact = 0;
    for (const auto& row : previous_run.at("rows")) {
      const auto& amount = row.at("estimatedOrderAmount");
      if (row.at("group") != "no_action" && amount.is_number() && amount.get<double>() > 0) {
        exact = amount.get<double>();
        break;
      }
    }
    if (exact == 0) fail("no row of the last week had an estimated amount");
    Json request = last_request;
    request["highCostOrderAmountThreshold"] = exact;
    // A null id. The expected stock is still the last week's, taken from the data set.
    request["stockSnapshotId"] = nullptr;
    WeekInputs inputs;
    inputs.previous_keys = previous_keys;
    inputs.stock = set->weeks[weeks - 1].stock;
    inputs.threshold = exact;
    const Json run = cli.expect_ok("run_weekly_cockpit", {{"request", request}});
    for (const auto& profile_row :
         cli.expect_ok("get_seasonality_analysis", {{"predictionStartDate", run.at("conditions").at("predictionStartDate")}})
             .at("profiles")) {
      if (profile_row.at("highSeasonality").get<bool>()) {
        inputs.seasonal_codes.insert(profile_row.at("drugCode").get<std::string>());
      }
    }
    WeekTally tally;
    check_new_run(run, inputs, tally);
    check_review_summary(run, cli.expect_ok("get_forecast_review"));
    if (tally.high_cost_at_threshold == 0) fail("no row was high cost at the exact threshold " + std::to_string(exact));
    // All the last week's files were imported before, so the claims datasets stay as they were
    // while the prediction snapshots grow by one.
    if (cli.expect_ok("get_receipt_datasets").size() != datasets ||
        cli.expect_ok("get_inventory_prediction_snapshots").size() != ++snapshots) {
      fail("the repeated week should add a prediction snapshot and no claims dataset");
    }
    // The number of repeated files is read from the data-quality issue. It must equal every file
    // sent, including the earlier week's files when the last week repeated them.
    std::uint64_t repeated_files = 0;
    for (const auto& issue : run.at("dataQuality").at("issues")) {
      if (issue.at("code") == "DUPLICATE_RECEIPT_FILE") repeated_files = count(issue.at("count"));
    }
    const Json fallback = {{"newEventCount", 0},
                           {"duplicateEventCount", 0},
                           {"updatedEventCount", 0},
                           {"duplicateFileCount", repeated_files},
                           {"coverageStartDate", nullptr},
                           {"coverageEndDate", nullptr},
                           {"pharmacyVerified", true}};
    if (repeated_files != last_files.size() || run.at("importSummary") != fallback) {
      fail("the import statistics of a week without new files: " + run.at("importSummary").dump());
    }
    // previous_keys now includes the last week's candidates, so none of them may be a first-time
    // candidate again.
    for (const auto& row : run.at("rows")) {
      if (row.at("group") != "no_action" && previous_keys.contains(row.at("order").at("drugKey").get<std::string>()) &&
          row.at("firstCandidate").get<bool>()) {
        fail("a drug already put up for order is a first-time candidate again");
      }
    }
    std::printf("again   same week, threshold %.0f: rows %llu, high cost %llu, %llu of them exactly at the threshold\n",
                exact, (unsigned long long)tally.rows, (unsigned long long)tally.high_cost,
                (unsigned long long)tally.high_cost_at_threshold);
    // Only the rows at the threshold join the totals; the other counts of this extra run would
    // double-count the last week.
    total.high_cost_at_threshold += tally.high_cost_at_threshold;
  }

  // ---- What a year must have shown.
  set_step("the year");
  // Over the whole run, each of these outcomes must have appeared at least once.
  if (total.order_now == 0) fail("no row ever reached the order-now group");
  if (total.first_candidates == 0 || total.shortfalls == 0 || total.approved == 0) {
    fail("the weeks showed no first-time candidates, shortfalls or approvals");
  }
  if (total.package_choices == 0) fail("no package was ever chosen");
  // Only the ahead calendar can have a period that has passed before a later run; with
  // as-generated dates none is evaluated.
  if (args.calendar_ahead && weeks >= 4 && evaluated_weeks == 0) {
    fail("four weeks and more showed no evaluated review period");
  }

  // ---- The business-data reset.
  set_step("reset");
  fs::create_directories(exports / "market", ec);
  // The market export runs before the reset so that its history is among the files the reset must
  // keep.
  cli.expect_ok("anonymize_and_export_market_csv",
                {{"filePaths", Json::array({(data / set->weeks[weeks - 1].claims_files.at(0)).string()})},
                 {"sourceKind", "auto"},
                 {"outputDir", (exports / "market").string()},
                 {"includeQuantityStats", false},
                 {"csvWithBom", false},
                 {"drugMasterPath", drug_master},
                 {"savedDatasetIds", Json::array()}});
  // The snapshot taken before the reset. Business files are counted, index files are left out, and
  // every other file must come through the reset byte for byte.
  const auto before = files_below(app);
  std::uint64_t business_files = 0;
  std::map<std::string, std::string> kept;
  for (const auto& [name, bytes] : before) {
    if (is_business_file(name)) ++business_files;
    else if (!is_store_index_file(name)) kept.emplace(name, bytes);
  }
  std::uint64_t mappings = 0, stock_snapshots = 0;
  for (const auto& [name, bytes] : kept) {
    mappings += name.starts_with("stock_column_mappings/");
    stock_snapshots += name.starts_with("stock_snapshots/");
  }
  // A file that was never written would make the keep check pass without testing anything, so each
  // must exist first.
  for (const char* name : {"hot_code_master/master.json", "settings.json", "legal_consent.json", "history.json"}) {
    if (!kept.contains(name)) fail(std::string("nothing to keep: ") + name + " was never written");
  }
  // One stock snapshot file per week at least, since every week imported one.
  if (mappings == 0 || stock_snapshots < weeks) fail("the stock mapping or the stock snapshots are missing");
  const Json removed = cli.expect_ok("reset_business_diagnosis_data");
  // The reset answers how many files it removed, which must equal the business files found before
  // it.
  if (count(removed) != business_files) {
    fail("the reset answered " + removed.dump() + ", files of datasets, predictions and runs: " +
         std::to_string(business_files));
  }
  auto after = files_below(app);
  for (const auto& [name, bytes] : after) {
    if (is_business_file(name)) fail("the reset left " + name);
    // The index of the cleared stores goes with them.
    if (is_store_index_file(name) && !name.starts_with("store_index/stock")) fail("the reset left " + name);
  }
  // Index files are dropped before the comparison, since they are rebuilt from the stores whenever
  // needed and may differ in bytes.
  std::erase_if(after, [](const auto& file) { return is_store_index_file(file.first); });
  if (after != kept) fail("the reset changed files it must keep");
  if (!cli.expect_ok("get_latest_weekly_cockpit").is_null() || !cli.expect_ok("get_receipt_datasets").empty() ||
      !cli.expect_ok("get_inventory_prediction_snapshots").empty()) {
    fail("runs, datasets or predictions are still listed after the reset");
  }
  if (cli.expect_ok("get_stock_snapshots").size() != stock_snapshots) fail("the reset touched the stock snapshots");
  // Once everything is cleared, a second reset must find nothing to remove and answer 0.
  if (cli.expect_ok("reset_business_diagnosis_data") != 0) fail("a second reset found something to remove");

  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf(
      "weekly-year: passed: %zu weeks, %llu rows (order now %llu, needs review %llu, no action %llu), "
      "first-time candidates %llu, high cost %llu (%llu exactly at the threshold), shortfalls %llu, stock unmatched "
      "%llu, without package %llu, seasonal %llu; decisions approved %llu, skipped %llu, pending %llu, package choices "
      "%llu; CSV rows %llu; evaluated review in %llu weeks; run_weekly_cockpit %.2f s on average, %.2f s at most; "
      "reset removed %llu files and kept %zu; %.1f s in all\n",
      weeks, (unsigned long long)total.rows, (unsigned long long)total.order_now,
      (unsigned long long)total.needs_review, (unsigned long long)total.no_action,
      (unsigned long long)total.first_candidates, (unsigned long long)total.high_cost,
      (unsigned long long)total.high_cost_at_threshold, (unsigned long long)total.shortfalls,
      (unsigned long long)total.stock_unmatched, (unsigned long long)total.without_package,
      (unsigned long long)total.seasonal, (unsigned long long)total.approved, (unsigned long long)total.skipped,
      (unsigned long long)total.pending, (unsigned long long)total.package_choices, (unsigned long long)total.csv_rows,
      (unsigned long long)evaluated_weeks, all_runs / static_cast<double>(weeks), slowest_run,
      (unsigned long long)business_files, kept.size(), seconds);
  // Only a folder this run made is removed, and only without --keep yes; a folder given with
  // --work is always left.
  if (!args.keep && args.work.empty()) fs::remove_all(work, ec);
  return 0;
}

}  // namespace

// An exception, such as a JSON at() on a key an answer lacks, becomes a named failure with status
// 1.
int main(int argc, char** argv) {
  try {
    return run_year(argc, argv);
  } catch (const std::exception& e) {
    // An answer without a key the checks read.
    fail(std::string("unexpected answer: ") + e.what());
  }
}
