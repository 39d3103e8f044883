/*
 * Re-derives what a weekly order run (JSON) should hold from its inputs and reports any mismatch
 * through fail. check_new_run rebuilds each row's stock match, flags, estimated amount, group and
 * reasons with classify and expected_amount. plan_decisions builds a decision request for a run,
 * and check_decided_run compares the run before and after that request by rebuilding each changed
 * order line with reason_for_package. check_review_summary, check_same_decisions and
 * check_weekly_csv check the review block, a stored copy and the exported CSV. Several checks add
 * their counts to a caller-owned WeekTally.
 */
#include "week_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli_calls.hpp"
#include "platform/files.hpp"

namespace tavrel::weekly_year {

namespace {

// A missing key and a JSON null both count as absent, so callers treat a null field the same as no
// field.
bool absent(const Json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null();
}

// Integers also pass is_number and come back as double; any other type, or a missing key, fails
// with the key and the whole object in the message.
double number(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) fail(std::string("`") + key + "` is not a number in " + j.dump());
  return it->get<double>();
}

std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) fail(std::string("`") + key + "` is not a text in " + j.dump());
  return it->get<std::string>();
}

// %.17g prints enough digits to round-trip a double, so mismatch messages show values that differ
// only in their last bits, e.g. 0.1 prints as 0.10000000000000001.
std::string show(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The threshold is rounded to a whole number before printing, e.g. 49999.6 gives 50000; 400 bytes
// hold %.0f of any finite double.
std::string high_cost_reason(double threshold) {
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::round(threshold));
  return std::string("推定発注額が") + digits + "円以上です。";
}

// The expected outcome for one row: its group, its reasons in the order the rules add them, and
// whether it counted as high cost, which only the tallies use.
struct Classified {
  std::string group;
  std::vector<std::string> reasons;
  bool high_cost = false;
};

// The weekly grouping rules, in their order.
Classified classify(const Json& order, bool seasonal, bool first, const std::optional<double>& amount,
                    double threshold) {
  // Two early exits each give no_action with a single reason: first a required quantity that is
  // not positive, then low or exclude_by_default confidence, so none of the later reasons are
  // checked for those rows.
  Classified c;
  const std::string confidence = text(order, "confidence");
  if (!(number(order, "requiredQuantity") > 0)) return {"no_action", {"現在庫が十分です。"}};
  if (confidence == "low" || confidence == "exclude_by_default") {
    return {"no_action", {"予測信頼度が低いため、今回の発注対象から外しました。"}};
  }
  // The pointer is null when selectedPackage is missing or null; a present package must carry
  // unitMatches, because at() reads it.
  const Json* package = absent(order, "selectedPackage") ? nullptr : &order.at("selectedPackage");
  auto& r = c.reasons;
  if (absent(order, "currentStockQuantity")) r.push_back("現在庫を照合できません。");
  if (package && !package->at("unitMatches").get<bool>()) r.push_back("予測単位と包装単位が一致しません。");
  if (!package) r.push_back("HOTコードの包装候補を照合できません。");
  // A row without a package gets both the no-package reason and this unit-code reason; with a
  // package, a missing or empty code adds only this one.
  if (!package || absent(*package, "salesPackageUnitCode") || text(*package, "salesPackageUnitCode").empty()) {
    r.push_back("販売包装単位コードがなく、バーコードを作成できません。");
  }
  if (seasonal) r.push_back("季節変動が大きい薬剤です。");
  // A threshold of zero or below turns the check off, and an amount equal to the threshold counts,
  // e.g. threshold 50000 and amount 50000 is high cost.
  c.high_cost = threshold > 0 && amount && *amount >= threshold;
  if (c.high_cost) r.push_back(high_cost_reason(threshold));
  if (first) r.push_back("週次在庫で初めて発注候補になりました。");
  // Medium confidence always gives needs_review, with its reason added last; order_now needs
  // another confidence value and no reason collected above.
  if (confidence == "medium") {
    r.push_back("予測信頼度が中程度です。");
    c.group = "needs_review";
  } else if (r.empty()) {
    r.push_back("高信頼度で、現在庫不足と包装単位を確認できました。");
    c.group = "order_now";
  } else {
    c.group = "needs_review";
  }
  return c;
}

// A missing drugKey shows as empty parentheses instead of failing, since value() supplies the
// default.
std::string row_name(const Json& row, std::size_t i) {
  return "row " + std::to_string(i) + " (" + row.at("order").value("drugKey", std::string()) + ")";
}

// Recounts groups and decision statuses from the rows; the summary must equal exactly these five
// keys, so an extra key in it also fails.
void check_counts(const Json& run) {
  std::uint64_t order_now = 0, needs_review = 0, no_action = 0, approved = 0, skipped = 0;
  for (const auto& row : run.at("rows")) {
    const auto group = text(row, "group");
    order_now += group == "order_now";
    needs_review += group == "needs_review";
    no_action += group == "no_action";
    const auto status = text(row.at("decision"), "status");
    approved += status == "approved";
    skipped += status == "skipped";
  }
  const Json expected = {{"orderNowCount", order_now},
                         {"needsReviewCount", needs_review},
                         {"noActionCount", no_action},
                         {"approvedCount", approved},
                         {"skippedCount", skipped}};
  if (run.at("summary") != expected) {
    fail("summary " + run.at("summary").dump() + " does not count the rows: " + expected.dump());
  }
}

}  // namespace

// Unit value is stock value divided by stock quantity, times the recommended quantity, or the
// required quantity when no recommendation exists. Example: 20 in stock worth 4000 gives 200 each;
// a recommendation of 30 gives 6000.
std::optional<double> expected_amount(const Json& order) {
  if (absent(order, "currentStockQuantity") || absent(order, "currentStockValue")) return std::nullopt;
  const double stock_quantity = number(order, "currentStockQuantity");
  const double stock_value = number(order, "currentStockValue");
  // No amount without positive stock or with a negative stock value, which also keeps the division
  // away from zero.
  if (!(stock_quantity > 0) || !(stock_value >= 0)) return std::nullopt;
  double quantity = absent(order, "recommendedOrderQuantity") ? number(order, "requiredQuantity")
                                                              : number(order, "recommendedOrderQuantity");
  // A negative quantity gives amount 0 instead of a negative amount.
  if (!(quantity > 0)) quantity = 0;
  return stock_value / stock_quantity * quantity;
}

// A quantity as the order texts write it: at most two decimals, trailing
// zeros and a trailing point dropped.
std::string two_decimals(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  std::string out = buffer;
  // Zeros are trimmed only after a decimal point, so 12.50 gives 12.5, 3.00 gives 3 and 100.00
  // gives 100.
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // Small negatives print as -0.00, which trims to -0 and is written as 0.
  return out == "-0" ? "0" : out;
}

// The reason's sentence for the package now selected: the subtraction as the
// run wrote it, then what the package makes of it.
std::string reason_for_package(const Json& order, const std::string& reason_before) {
  // Only the text up to and including the first end-of-subtraction marker is kept, so a package
  // sentence added earlier is replaced, not stacked; the order must carry selectedPackage with a
  // label, and a unit.
  const std::string subtraction_end = "としました。";
  const auto cut = reason_before.find(subtraction_end);
  if (cut == std::string::npos) fail("a calculation reason without its subtraction: " + reason_before);
  const std::string base = reason_before.substr(0, cut + subtraction_end.size());
  const std::string label = text(order.at("selectedPackage"), "label");
  // A missing package count is the unit-mismatch case, which check_decided_run marks by setting
  // the count to null.
  if (absent(order, "recommendedPackageCount")) {
    return base + " HOT候補「" + label + "」は単位が一致しないため、包装換算は行っていません。";
  }
  return base + " HOTの包装単位「" + label + "」で切り上げ、" +
         std::to_string(order.at("recommendedPackageCount").get<std::uint64_t>()) + "包装・" +
         two_decimals(number(order, "recommendedOrderQuantity")) + text(order, "unit") + "を推奨します。";
}

void check_new_run(const Json& run, const WeekInputs& inputs, WeekTally& tally) {
  // The recorded threshold must equal the input exactly, with no tolerance.
  const double recorded = number(run.at("conditions"), "highCostOrderAmountThreshold");
  if (recorded != inputs.threshold) {
    fail("the run records the threshold " + show(recorded) + ", expected " + show(inputs.threshold));
  }
  const std::string generated_at = text(run, "generatedAt");
  const auto& rows = run.at("rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    const Json& order = row.at("order");
    const std::string where = row_name(row, i);
    const std::string code = text(order, "drugCode");
    const std::string key = text(order, "drugKey");

    // The stock of this week's import, matched by the claims drug code.
    if (auto it = inputs.stock.find(code); it != inputs.stock.end()) {
      if (absent(order, "currentStockQuantity") || number(order, "currentStockQuantity") != double(it->second)) {
        fail(where + ": current stock " + order.value("currentStockQuantity", Json()).dump() +
             ", this week's stock CSV holds " + std::to_string(it->second));
      }
    } else if (!absent(order, "currentStockQuantity")) {
      fail(where + ": matched stock although this week's stock CSV does not list " + code);
    }

    const bool seasonal = inputs.seasonal_codes.contains(code);
    // A drug is a first candidate when its key is not among the previous keys in the inputs.
    const bool first = !inputs.previous_keys.contains(key);
    const auto amount = expected_amount(order);
    if (row.at("seasonal").get<bool>() != seasonal) fail(where + ": seasonal flag should be " + std::to_string(seasonal));
    if (row.at("firstCandidate").get<bool>() != first) {
      fail(where + ": firstCandidate should be " + std::string(first ? "true" : "false"));
    }
    const Json& stored_amount = row.at("estimatedOrderAmount");
    // The amount is compared with ==, so the run must reach the same double as expected_amount;
    // with no expected amount the stored value must be null.
    if (amount ? !(stored_amount.is_number() && stored_amount.get<double>() == *amount) : !stored_amount.is_null()) {
      fail(where + ": estimatedOrderAmount " + stored_amount.dump() + ", expected " + (amount ? show(*amount) : "null"));
    }

    const Classified expected = classify(order, seasonal, first, amount, inputs.threshold);
    if (text(row, "group") != expected.group) fail(where + ": group " + text(row, "group") + ", expected " + expected.group);
    if (row.at("reasons") != Json(expected.reasons)) {
      fail(where + ": reasons " + row.at("reasons").dump() + ", expected " + Json(expected.reasons).dump());
    }
    const Json& decision = row.at("decision");
    // A fresh row starts skipped when it needs no action and pending otherwise, with no package
    // key and the run's own generation time.
    const std::string status = expected.group == "no_action" ? "skipped" : "pending";
    if (text(decision, "status") != status || !decision.at("selectedPackageKey").is_null() ||
        text(decision, "updatedAt") != generated_at) {
      fail(where + ": initial decision " + decision.dump());
    }

    ++tally.rows;
    tally.order_now += expected.group == "order_now";
    tally.needs_review += expected.group == "needs_review";
    tally.no_action += expected.group == "no_action";
    // Shortfalls count every row with a positive required quantity, including rows dropped for low
    // confidence; the tallies below skip no_action rows.
    tally.shortfalls += number(order, "requiredQuantity") > 0;
    if (expected.group != "no_action") {
      tally.first_candidates += first;
      tally.high_cost += expected.high_cost;
      tally.high_cost_at_threshold += expected.high_cost && amount && *amount == inputs.threshold;
      tally.stock_unmatched += absent(order, "currentStockQuantity");
      tally.without_package += absent(order, "selectedPackage");
      tally.seasonal += seasonal;
    }
  }
  check_counts(run);
  // After the counts agree with the rows, a new run must still have no approvals.
  if (run.at("summary").at("approvedCount") != 0) fail("a new run has approved rows");
}

void check_review_summary(const Json& run, const Json& review) {
  // The newest evaluated period by its snapshot's time, whatever the order
  // of the listing.
  const Json* newest = nullptr;
  for (const auto& period : review.at("periods")) {
    if (text(period, "state") != "evaluated") continue;
    // Times are compared as strings, which orders them only when all share one format; on a tie
    // the period listed first is kept.
    if (!newest || text(*newest, "generatedAt") < text(period, "generatedAt")) newest = &period;
  }
  // With no evaluated period, the run must show a null period id, all-zero counts and an empty row
  // list.
  Json summary = {{"evaluatedPeriodId", nullptr}, {"shortfallCount", 0},    {"appropriateCount", 0},
                  {"excessCount", 0},             {"actualNoneCount", 0}, {"correctionProposalCount", 0}};
  Json rows = Json::array();
  if (newest) {
    summary["evaluatedPeriodId"] = newest->at("snapshotId");
    std::uint64_t shortfall = 0, appropriate = 0, excess = 0, none = 0, proposals = 0;
    for (const auto& row : newest->at("rows")) {
      const auto status = text(row, "status");
      shortfall += status == "shortfall_tendency";
      appropriate += status == "appropriate";
      excess += status == "excess_tendency";
      none += status == "actual_none";
      proposals += !absent(row, "correctionProposal");
    }
    summary["shortfallCount"] = shortfall;
    summary["appropriateCount"] = appropriate;
    summary["excessCount"] = excess;
    summary["actualNoneCount"] = none;
    summary["correctionProposalCount"] = proposals;
    rows = newest->at("rows");
  }
  if (run.at("forecastReview") != summary) {
    fail("forecastReview " + run.at("forecastReview").dump() + ", expected " + summary.dump());
  }
  if (run.at("forecastReviewRows") != rows) fail("forecastReviewRows are not the rows of the evaluated period");
}

// Collects the drug keys of rows that are short of stock and not in no_action; the set is only
// added to, so keys from earlier calls remain.
void add_order_candidates(const Json& run, std::set<std::string>& keys) {
  for (const auto& row : run.at("rows")) {
    if (number(row.at("order"), "requiredQuantity") > 0 && text(row, "group") != "no_action") {
      keys.insert(text(row.at("order"), "drugKey"));
    }
  }
}

// Builds one decision request for the run, acting only on the first row of each drugKey. order_now
// rows are approved; needs_review rows take turns approve, skip, leave pending, so five of them
// give approve, skip, pending, approve, skip. One no_action row gets an approval, and an unknown
// key is appended last.
Json plan_decisions(const Json& run) {
  Json inputs = Json::array();
  std::set<std::string> seen;
  bool tried_no_action = false, chose_package = false, unknown_package = false;
  std::size_t reviewed = 0;
  for (const auto& row : run.at("rows")) {
    const Json& order = row.at("order");
    const std::string key = text(order, "drugKey");
    if (!seen.insert(key).second) continue;
    const std::string group = text(row, "group");
    if (group == "order_now") {
      inputs.push_back({{"drugKey", key}, {"status", "approved"}});
    } else if (group == "needs_review") {
      switch (reviewed++ % 3) {
        case 0: {
          Json input = {{"drugKey", key}, {"status", "approved"}};
          const auto& candidates = order.at("packageCandidates");
          // The first approved review row with at least two candidates selects the second; the
          // next approved one after that names a key no candidate has.
          if (!chose_package && candidates.size() >= 2) {
            input["selectedPackageKey"] = candidates[1].at("packageKey");
            chose_package = true;
          } else if (chose_package && !unknown_package) {
            input["selectedPackageKey"] = "sales:not_a_candidate";
            unknown_package = true;
          }
          inputs.push_back(std::move(input));
          break;
        }
        case 1:
          inputs.push_back({{"drugKey", key}, {"status", "skipped"}});
          break;
        default:
          break;  // left pending
      }
    } else if (!tried_no_action) {
      inputs.push_back({{"drugKey", key}, {"status", "approved"}});  // must be ignored
      tried_no_action = true;
    }
  }
  inputs.push_back({{"drugKey", "yj:NOT_IN_THIS_RUN"}, {"status", "approved"}});
  return {{"runId", run.at("id")}, {"decisions", inputs}};
}

void check_decided_run(const Json& before, const Json& after, const Json& inputs, WeekTally& tally) {
  // Keyed by drugKey, so rows sharing a key all receive the same input.
  std::map<std::string, Json> by_key;  // the last input of a key wins
  for (const auto& input : inputs.at("decisions")) by_key[text(input, "drugKey")] = input;
  const auto& old_rows = before.at("rows");
  const auto& new_rows = after.at("rows");
  if (old_rows.size() != new_rows.size()) fail("the decision update changed the number of rows");
  std::optional<std::string> changed_at;
  for (std::size_t i = 0; i < old_rows.size(); ++i) {
    const Json& was = old_rows[i];
    const Json& now = new_rows[i];
    const std::string where = row_name(was, i);
    for (const char* key : {"group", "reasons", "seasonal", "firstCandidate"}) {
      if (was.at(key) != now.at(key)) fail(where + ": the decision update changed `" + key + "`");
    }
    auto input = by_key.find(text(was.at("order"), "drugKey"));
    // A row is left alone when no input names it or when an approval targets a no_action row; a
    // skip on a no_action row still applies.
    const bool ignored = input == by_key.end() ||
                         (text(input->second, "status") == "approved" && text(was, "group") == "no_action");
    if (ignored) {
      if (now.at("decision") != was.at("decision") || now.at("order") != was.at("order") ||
          now.at("estimatedOrderAmount") != was.at("estimatedOrderAmount")) {
        fail(where + ": a row without an applicable decision changed: " + now.at("decision").dump());
      }
      continue;
    }
    const Json& in = input->second;
    const Json& decision = now.at("decision");
    // An input without selectedPackageKey expects a null key on the decision.
    const Json package_key = absent(in, "selectedPackageKey") ? Json() : in.at("selectedPackageKey");
    if (decision.at("status") != in.at("status") || decision.at("selectedPackageKey") != package_key) {
      fail(where + ": decision " + decision.dump() + " for the input " + in.dump());
    }
    const std::string at = text(decision, "updatedAt");
    // Every row changed by one update must carry the same updatedAt.
    if (changed_at && *changed_at != at) fail(where + ": rows of one update carry different times");
    changed_at = at;

    // Rebuilds the expected order line from the old one; a key that matches no candidate leaves it
    // unchanged and keeps the old amount.
    Json order = was.at("order");
    bool chosen = false;
    if (package_key.is_string()) {
      for (const auto& candidate : order.at("packageCandidates")) {
        if (candidate.at("packageKey") != package_key) continue;
        order["selectedPackage"] = candidate;
        order["salesPackageUnitCode"] = absent(candidate, "salesPackageUnitCode") ? Json() : candidate.at("salesPackageUnitCode");
        const double package_quantity = number(candidate, "packageQuantity");
        // Package count is required over package size rounded up, e.g. 25 needed in packs of 10
        // gives 3 packs and 30 to order; a unit mismatch or non-positive size nulls both fields.
        if (package_quantity > 0 && candidate.at("unitMatches").get<bool>()) {
          const double required = std::max(number(order, "requiredQuantity"), 0.0);
          const auto count = static_cast<std::uint64_t>(std::ceil(required / package_quantity));
          order["recommendedPackageCount"] = count;
          order["recommendedOrderQuantity"] = package_quantity * static_cast<double>(count);
        } else {
          order["recommendedPackageCount"] = nullptr;
          order["recommendedOrderQuantity"] = nullptr;
        }
        // The sentence and the amount follow the package chosen.
        order["calculationReason"] = reason_for_package(order, text(order, "calculationReason"));
        chosen = true;
        ++tally.package_choices;
        break;
      }
    }
    if (now.at("order") != order) fail(where + ": the order line after the package choice is " + now.at("order").dump());
    // The amount is recomputed only after a package was applied, and is null when expected_amount
    // finds none.
    const auto amount = chosen ? expected_amount(order) : std::nullopt;
    const Json expected_amount_json = chosen ? (amount ? Json(*amount) : Json()) : was.at("estimatedOrderAmount");
    if (now.at("estimatedOrderAmount") != expected_amount_json) {
      fail(where + ": estimatedOrderAmount " + now.at("estimatedOrderAmount").dump() + " after the package choice, expected " +
           expected_amount_json.dump());
    }
  }
  check_counts(after);
  // Statuses are tallied over all rows after the update, including rows the update ignored.
  for (const auto& row : new_rows) {
    const auto status = text(row.at("decision"), "status");
    tally.approved += status == "approved";
    tally.skipped += status == "skipped";
    tally.pending += status == "pending";
  }
}

// The stored run must match the decided one in id, rows and summary.
void check_same_decisions(const Json& stored, const Json& decided) {
  if (stored.at("id") != decided.at("id")) fail("compared two different runs");
  if (stored.at("rows") != decided.at("rows") || stored.at("summary") != decided.at("summary")) {
    fail("the stored run " + text(stored, "id") + " no longer holds the decisions made on it");
  }
}

void check_weekly_csv(const Json& run, const std::filesystem::path& csv, std::uint64_t exported, WeekTally& tally) {
  // The approved orders keep the run's row order, and the CSV lines are matched to them in that
  // order.
  std::vector<const Json*> approved;
  for (const auto& row : run.at("rows")) {
    if (text(row.at("decision"), "status") == "approved") approved.push_back(&row.at("order"));
  }
  if (exported != approved.size()) {
    fail("exportedRowCount " + std::to_string(exported) + ", approved rows " + std::to_string(approved.size()));
  }
  auto bytes = read_file(csv);
  if (!bytes) fail("cannot read the weekly CSV " + csv.string());
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on newlines, drops a trailing carriage return and skips blank lines, so a final newline
  // or CRLF endings add no rows.
  while (start < bytes->size()) {
    std::size_t end = bytes->find('\n', start);
    if (end == std::string::npos) end = bytes->size();
    std::string line = bytes->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.empty() || !lines[0].starts_with("薬剤名,")) fail("the weekly CSV has no header line");
  if (lines.size() != approved.size() + 1) {
    fail("the weekly CSV holds " + std::to_string(lines.size() - 1) + " rows, approved rows " +
         std::to_string(approved.size()));
  }
  for (std::size_t i = 0; i < approved.size(); ++i) {
    const std::string code = text(*approved[i], "drugCode");
    const std::string name = text(*approved[i], "drugName");
    const std::string& line = lines[i + 1];
    // The drug code must appear between commas; names holding a double quote are not searched for,
    // any other name must appear somewhere in the line.
    if (line.find("," + code + ",") == std::string::npos ||
        (name.find('"') == std::string::npos && line.find(name) == std::string::npos)) {
      fail("CSV line " + std::to_string(i + 1) + " is not the approved row of " + code + ": " + line);
    }
  }
  const Json& recorded = run.at("outputCsvFileName");
  // The run must record the written file's name without its directory.
  if (!recorded.is_string() || recorded.get<std::string>() != csv.filename().string()) {
    fail("the run records the CSV as " + recorded.dump() + ", written " + csv.filename().string());
  }
  tally.csv_rows += approved.size();
}

}  // namespace tavrel::weekly_year
