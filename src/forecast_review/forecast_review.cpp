/*
 * Grades saved prediction snapshots against the dispensing that followed them and proposes
 * safety-factor multipliers from those grades. ReviewEvents indexes dispensed quantities by drug
 * code and YJ code, built from merged stored events or from one or two column sets merged by
 * identity. DrugEventsCache sits on top and keeps each drug's events sorted by date, so many
 * periods can sum a date range cheaply. Each snapshot becomes a period whose state comes from its
 * dates and the latest dispensing date, and judge() grades its rows. correction_proposals reads
 * each drug's evaluated rows newest first. build_forecast_review_over grades every snapshot, while
 * build_newest_evaluated_review grades the newest evaluated one fully and older ones only for rows
 * its proposals can use.
 */
#include "forecast_review/forecast_review.hpp"

#include "prediction/reusable_events.hpp"
#include "prediction/stored_event_columns.hpp"
#include "platform/executor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <limits>
#include <string>
#include <unordered_map>

namespace tavrel::forecast_review {

namespace {

// Rows are graded against predicted demand p: above 1.2·p is shortfall, below 0.8·p is excess, and
// anything between, bounds included, is appropriate.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kUpperBand = 1.2;
constexpr double kLowerBand = 0.8;

constexpr std::string_view kReasonNotEvaluable = "予測作成日または対象期間を確認できないため、答え合わせの対象外です。";
constexpr std::string_view kReasonInProgress =
    "実績データが発注対象期間の末日まで届いていないため、集計途中です。学習補正には使いません。";
constexpr std::string_view kReasonActualNone =
    "評価期間に実際の調剤量がありません。ゼロ実績だけでは安全係数を下げません。";
constexpr std::string_view kReasonShortfall = "実績が予測需要を20%超えて上回りました。不足傾向として確認してください。";
constexpr std::string_view kReasonExcess =
    "実績が予測需要を20%超えて下回りました。複数期間の確認後にのみ安全係数の減少候補にします。";
constexpr std::string_view kReasonAppropriate = "実績は予測需要の±20%以内です。";

constexpr std::string_view kRaiseRecommendation = "直近2回連続で実績が予測需要を20%超えて上回りました。";
constexpr std::string_view kCutRecommendation = "実績ありの直近3回で予測需要を20%超えて下回りました。";

// Reads exactly `count` ASCII digits starting at `from` into `value`, so "07" gives 7; it fails on
// text too short or on any non-digit, leaving `value` partly built.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// exclude_by_default maps to 0.0, which makes correction_proposals skip the drug; the final return
// only covers values outside the listed enumerators.
double base_safety_factor(const SafetyFactors& factors, Confidence confidence) {
  switch (confidence) {
    case Confidence::high: return factors.high;
    case Confidence::medium: return factors.medium;
    case Confidence::low: return factors.low;
    case Confidence::exclude_by_default: return 0.0;
  }
  return 0.0;
}

// Unevaluated states set only status and reason, leaving the difference and actual unset. For
// evaluated rows with p = 100: a = 121 is shortfall, a = 120 appropriate, a = 80 appropriate, a =
// 79 excess. A zero or negative actual becomes actual_none with actual stored as 0. A positive
// actual against p ≤ 0 counts as shortfall. difference_rate is set only when p > 0.
void judge(ForecastReviewRow& row, ForecastReviewState state, double actual) {
  row.state = state;
  if (state == ForecastReviewState::not_yet_evaluable) {
    row.status = ForecastReviewStatus::not_evaluable;
    row.reason = kReasonNotEvaluable;
    return;
  }
  if (state == ForecastReviewState::provisional) {
    row.status = ForecastReviewStatus::in_progress;
    row.reason = kReasonInProgress;
    return;
  }
  const double p = row.predicted_demand_quantity;
  const double a = actual;
  row.difference_quantity = a - p;
  if (p > 0.0) row.difference_rate = (a - p) / p * 100.0;
  if (a <= 0.0) {
    row.actual_dispensed_quantity = 0.0;
    row.status = ForecastReviewStatus::actual_none;
    row.reason = kReasonActualNone;
    return;
  }
  row.actual_dispensed_quantity = a;
  if (p <= 0.0 || a > kUpperBand * p) {
    row.status = ForecastReviewStatus::shortfall_tendency;
    row.reason = kReasonShortfall;
  } else if (a < kLowerBand * p) {
    row.status = ForecastReviewStatus::excess_tendency;
    row.reason = kReasonExcess;
  } else {
    row.status = ForecastReviewStatus::appropriate;
    row.reason = kReasonAppropriate;
  }
}

}  // namespace

// Each state's JSON spelling, every enumerator listed once.
std::span<const std::pair<ForecastReviewState, std::string_view>> json_names(ForecastReviewState) {
  using S = ForecastReviewState;
  static constexpr std::array<std::pair<S, std::string_view>, 3> names{{
      {S::evaluated, "evaluated"},
      {S::provisional, "provisional"},
      {S::not_yet_evaluable, "not_yet_evaluable"},
  }};
  return names;
}

std::span<const std::pair<ForecastReviewStatus, std::string_view>> json_names(ForecastReviewStatus) {
  using S = ForecastReviewStatus;
  static constexpr std::array<std::pair<S, std::string_view>, 6> names{{
      {S::shortfall_tendency, "shortfall_tendency"},
      {S::appropriate, "appropriate"},
      {S::excess_tendency, "excess_tendency"},
      {S::actual_none, "actual_none"},
      {S::not_evaluable, "not_evaluable"},
      {S::in_progress, "in_progress"},
  }};
  return names;
}

void write_json(JsonWriter& w, const ForecastReviewPeriod& p) {
  w.begin_object();
  write_field(w, "snapshotId", p.snapshot_id);
  write_field(w, "generatedAt", p.generated_at);
  write_field(w, "predictionStartDate", p.prediction_start_date);
  write_field(w, "predictionEndDate", p.prediction_end_date);
  write_field(w, "state", p.state);
  write_field(w, "coverageEndDate", p.coverage_end_date);
  write_field(w, "rows", p.rows);
  w.end_object();
}

void write_json(JsonWriter& w, const ForecastReviewResponse& r) {
  w.begin_object();
  write_field(w, "periods", r.periods);
  write_field(w, "approvedCorrections", r.approved_corrections);
  w.end_object();
}

// Checks the whole timestamp's shape and ranges, yet returns the date exactly as written and
// ignores the offset: a time late in the day at +09:00 keeps its own calendar day rather than the
// UTC one. Seconds up to 60 are accepted, and a fraction needs at least one digit.
std::optional<Date> rfc3339_local_date(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  auto date = parse_date(text.substr(0, 10));
  // Twenty characters is the shortest valid form: nineteen for date and time plus a one-letter
  // zone.
  if (!date || text.size() < 20) return std::nullopt;
  const char t = text[10];
  if (t != 'T' && t != 't' && t != ' ') return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t first = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == first) return std::nullopt;
  }
  // A timestamp with no zone is rejected.
  if (pos >= text.size()) return std::nullopt;
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") return date;
  int oh = 0, om = 0;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) || zone[3] != ':' ||
      !digits(zone, 4, 2, om) || oh > 23 || om > 59) {
    return std::nullopt;
  }
  return date;
}

// One event per merge key, the later replacing the earlier, in key order.
ReviewEvents::ReviewEvents(const StoredEventLists& lists) : ReviewEvents(merge_stored_events(lists)) {}

// Events without a dispensing date are skipped entirely; those with a date but no quantity still
// move latest_ but get no index. Each index goes to the drug code's list and to the list of each
// of its YJ codes, so the indexes in every list ascend.
ReviewEvents::ReviewEvents(const StoredEventRefs& merged) {
  // A drug's lists, found by text once per drug code (one kept text each)
  // and YJ code list; the lists stay where they are as the maps grow.
  struct DrugLists {
    std::vector<std::size_t>* by_code = nullptr;
    const std::vector<std::string>* yj_codes = nullptr;  // the codes `by_yj` was found for
    std::vector<std::vector<std::size_t>*> by_yj;
  };
  std::unordered_map<const std::string*, DrugLists> lists_of_drug;
  for (const StoredInventoryEvent* merged_event : merged) {
    const StoredInventoryEvent& e = *merged_event;
    if (!e.dispensing_date) continue;
    if (!latest_ || days_between(*latest_, *e.dispensing_date) > 0) latest_ = e.dispensing_date;
    if (!e.dispensed_quantity) continue;
    const std::size_t index = dispensed_.size();
    dispensed_.push_back({*e.dispensing_date, *e.dispensed_quantity});
    // Keyed by the address of the code's text, so only events sharing that text's storage reuse an
    // entry; a fresh entry still resolves to the same by_drug_code_ list, which is looked up by
    // value.
    DrugLists& drug = lists_of_drug[&e.drug_code.str()];
    if (drug.by_code == nullptr) drug.by_code = &by_drug_code_[e.drug_code];
    drug.by_code->push_back(index);
    // YJ lists are looked up again only when this event's YJ codes differ from those last seen for
    // the drug, compared through a pointer into that earlier event.
    if (drug.yj_codes == nullptr || *drug.yj_codes != e.yj_codes) {
      drug.yj_codes = &e.yj_codes;
      drug.by_yj.clear();
      for (const auto& yj : e.yj_codes) drug.by_yj.push_back(&by_yj_code_[yj]);
    }
    for (std::vector<std::size_t>* list : drug.by_yj) {
      // The back check stops a YJ code listed twice on one event from adding its index twice.
      if (list->empty() || list->back() != index) list->push_back(index);
    }
  }
}

// A drug's lists, found once per drug of the columns.
struct ReviewEvents::DrugLists {
  std::vector<std::size_t>* by_code = nullptr;
  std::vector<std::vector<std::size_t>*> by_yj;
};

// Column form of one event: a drug index has fixed codes within a column set, so its code and YJ
// lists are resolved on its first row only. latest takes every row's day, including rows with no
// drug.
void ReviewEvents::add_row(const StoredEventColumns& merged, std::size_t row, std::vector<DrugLists>& lists_of_drug,
                           std::int32_t& latest) {
  latest = std::max(latest, merged.dispensing_day[row]);
  const std::uint32_t drug = merged.review.drug[row];
  if (drug == ReviewColumns::kNone) return;
  const std::size_t index = dispensed_.size();
  dispensed_.push_back({Date{std::chrono::sys_days{std::chrono::days{merged.dispensing_day[row]}}},
                        merged.review.quantity[row]});
  DrugLists& lists = lists_of_drug[drug];
  if (lists.by_code == nullptr) {
    lists.by_code = &by_drug_code_[merged.review.drug_codes[drug]];
    for (const auto& yj : merged.review.yj_codes[drug]) lists.by_yj.push_back(&by_yj_code_[yj]);
  }
  lists.by_code->push_back(index);
  for (std::vector<std::size_t>* list : lists.by_yj) {
    if (list->empty() || list->back() != index) list->push_back(index);
  }
}

// Counts rows per code and per YJ code over all given column sets before reserving, so a code
// present in both sets gets room for both.
void ReviewEvents::reserve_for(std::initializer_list<const StoredEventColumns*> columns) {
  // Every list made at its size at once: years of rows grow no list bit by
  // bit. A row counts for its drug's code and each of its YJ codes.
  std::size_t dispensed = 0;
  std::unordered_map<std::string, std::size_t> by_code;
  std::unordered_map<std::string, std::size_t> by_yj;
  for (const StoredEventColumns* c : columns) {
    std::vector<std::size_t> rows_of_drug(c->review.drug_codes.size(), 0);
    for (const std::uint32_t drug : c->review.drug) {
      if (drug != ReviewColumns::kNone) ++rows_of_drug[drug];
    }
    for (std::size_t drug = 0; drug < rows_of_drug.size(); ++drug) {
      if (rows_of_drug[drug] == 0) continue;
      dispensed += rows_of_drug[drug];
      by_code[c->review.drug_codes[drug]] += rows_of_drug[drug];
      for (const auto& yj : c->review.yj_codes[drug]) by_yj[yj] += rows_of_drug[drug];
    }
  }
  dispensed_.reserve(dispensed);
  for (const auto& [code, rows] : by_code) by_drug_code_[code].reserve(rows);
  for (const auto& [yj, rows] : by_yj) by_yj_code_[yj].reserve(rows);
}

ReviewEvents::ReviewEvents(const StoredEventColumns& merged) {
  reserve_for({&merged});
  std::vector<DrugLists> lists_of_drug(merged.review.drug_codes.size());
  std::int32_t latest = StoredEventColumns::kNoDay;
  for (std::size_t row = 0; row < merged.size(); ++row) add_row(merged, row, lists_of_drug, latest);
  if (latest != StoredEventColumns::kNoDay) latest_ = Date{std::chrono::sys_days{std::chrono::days{latest}}};
}

// Walks both sets like a merge: with older identities 1, 3, 5 and newest 3, 4, rows come out as
// older 1, newest 3, newest 4, older 5, and the older 3 is dropped.
ReviewEvents::ReviewEvents(const StoredEventColumns& older, const StoredEventColumns& newest) {
  // Rows of `older` that `newest` replaces are counted too: a little room to spare.
  reserve_for({&older, &newest});
  std::vector<DrugLists> older_lists(older.review.drug_codes.size());
  std::vector<DrugLists> newest_lists(newest.review.drug_codes.size());
  std::int32_t latest = StoredEventColumns::kNoDay;
  // Both in key order; the newest takes a key both hold.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < older.size() || j < newest.size()) {
    if (j == newest.size() || (i < older.size() && older.identity[i] < newest.identity[j])) {
      add_row(older, i++, older_lists, latest);
      continue;
    }
    if (i < older.size() && older.identity[i] == newest.identity[j]) ++i;
    add_row(newest, j++, newest_lists, latest);
  }
  if (latest != StoredEventColumns::kNoDay) latest_ = Date{std::chrono::sys_days{std::chrono::days{latest}}};
}

// Unions the drug code's list with each YJ code's list through std::merge, then drops repeats, so
// an event found through several codes appears once; a row matching nothing gets an empty list.
std::vector<std::size_t> ReviewEvents::events_of(const InventoryPredictionRow& row) const {
  // Each list is ascending already: they are merged, not sorted.
  std::vector<std::size_t> matched;
  std::vector<std::size_t> merged;
  auto merge_in = [&](const std::vector<std::size_t>& list) {
    if (matched.empty()) {
      matched = list;
      return;
    }
    merged.clear();
    merged.reserve(matched.size() + list.size());
    std::merge(matched.begin(), matched.end(), list.begin(), list.end(), std::back_inserter(merged));
    matched.swap(merged);
  };
  if (auto it = by_drug_code_.find(row.drug_code); it != by_drug_code_.end()) merge_in(it->second);
  for (const auto& yj : row.yj_codes) {
    if (auto it = by_yj_code_.find(yj); it != by_yj_code_.end()) merge_in(it->second);
  }
  matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
  return matched;
}

// Inclusive at both ends; events are summed in the given order, which fixes the floating-point
// result.
double ReviewEvents::dispensed_quantity(std::span<const std::size_t> events, Date first, Date last) const {
  double sum = 0.0;
  for (std::size_t index : events) {
    const auto& d = dispensed_[index];
    if (days_between(first, d.date) >= 0 && days_between(d.date, last) >= 0) sum += d.quantity;
  }
  return sum;
}

double ReviewEvents::dispensed_quantity(const InventoryPredictionRow& row, Date first, Date last) const {
  return dispensed_quantity(events_of(row), first, last);
}

namespace {

// Each drug's events, found once for the many periods that ask of it.
class DrugEventsCache {
 public:
  explicit DrugEventsCache(const ReviewEvents& events) : events_(events) {}

  // Cached per drug code, then per YJ code list by linear search, since rows sharing a code can
  // list different YJ codes.
  double dispensed_quantity(const InventoryPredictionRow& row, Date first, Date last) {
    auto& of_code = found_[row.drug_code];
    auto found = std::find_if(of_code.begin(), of_code.end(),
                              [&](const Found& f) { return f.yj_codes == row.yj_codes; });
    if (found == of_code.end()) found = of_code.insert(of_code.end(), found_for(row));
    // The drug's events of the period, by date, then summed in the order of
    // their keys as a walk over all of them would add them.
    const auto& by_date = found->by_date;
    auto from = std::lower_bound(by_date.begin(), by_date.end(), first,
                                 [](const Dated& d, Date day) { return d.date < day; });
    auto to = std::upper_bound(from, by_date.end(), last, [](Date day, const Dated& d) { return day < d.date; });
    in_period_.clear();
    for (auto it = from; it != to; ++it) in_period_.push_back(it->event);
    std::sort(in_period_.begin(), in_period_.end());
    // Every event passed here already lies within the bounds, so the range test inside
    // dispensed_quantity keeps them all.
    return events_.dispensed_quantity(in_period_, first, last);
  }

 private:
  struct Dated {
    Date date;
    std::size_t event;
  };
  struct Found {
    std::vector<std::string> yj_codes;
    std::vector<Dated> by_date;  // the drug's events, by date then key order
  };
  Found found_for(const InventoryPredictionRow& row) const {
    Found f{row.yj_codes, {}};
    for (std::size_t event : events_.events_of(row)) f.by_date.push_back({events_.date_of(event), event});
    // By date, events of one date in key order (each event once).
    std::sort(f.by_date.begin(), f.by_date.end(),
              [](const Dated& a, const Dated& b) { return a.date < b.date || (a.date == b.date && a.event < b.event); });
    return f;
  }
  // Reused between calls to save allocations, which makes one cache unfit for use by two threads
  // at once.
  std::vector<std::size_t> in_period_;
  const ReviewEvents& events_;
  std::unordered_map<std::string, std::vector<Found>> found_;  // by drug code
};

ForecastReviewPeriod build_period_with(const InventoryPredictionSnapshot& snapshot, const ReviewEvents& events,
                                       const CorrectionsByDrug& corrections, DrugEventsCache& drug_events);

// The period is not_yet_evaluable when any of the three dates fails to parse or the snapshot was
// created after its period began. It is provisional when there is no dispensing or the latest
// dispensing day falls before the end day, and evaluated otherwise. With the end on day 30, a
// latest day of 29 is provisional and 30 is evaluated.
ForecastReviewState period_state(const InventoryPredictionSnapshot& snapshot, std::optional<Date> latest) {
  const auto start = parse_date(snapshot.prediction_start_date);
  const auto end = parse_date(snapshot.prediction_end_date);
  const auto created = rfc3339_local_date(snapshot.generated_at);
  if (!start || !end || !created || days_between(*start, *created) > 0) return ForecastReviewState::not_yet_evaluable;
  if (!latest || days_between(*latest, *end) > 0) return ForecastReviewState::provisional;
  return ForecastReviewState::evaluated;
}

}  // namespace

ForecastReviewPeriod build_period(const InventoryPredictionSnapshot& snapshot, const ReviewEvents& events,
                                  const CorrectionsByDrug& corrections) {
  DrugEventsCache drug_events(events);
  return build_period_with(snapshot, events, corrections, drug_events);
}

namespace {

// Copies each snapshot row's identity and prediction, takes its base factor for its confidence and
// any approved multiplier by drug code, then grades it. The period state and the coverage end both
// come from the same latest dispensing date.
ForecastReviewPeriod build_period_with(const InventoryPredictionSnapshot& snapshot, const ReviewEvents& events,
                                       const CorrectionsByDrug& corrections, DrugEventsCache& drug_events) {
  ForecastReviewPeriod period;
  period.snapshot_id = snapshot.id;
  period.generated_at = snapshot.generated_at;
  period.prediction_start_date = snapshot.prediction_start_date;
  period.prediction_end_date = snapshot.prediction_end_date;
  const auto latest = events.latest_dispensing_date();
  if (latest) period.coverage_end_date = format_date(*latest);

  const auto start = parse_date(snapshot.prediction_start_date);
  const auto end = parse_date(snapshot.prediction_end_date);
  period.state = period_state(snapshot, latest);

  period.rows.reserve(snapshot.rows.size());
  for (const auto& p : snapshot.rows) {
    ForecastReviewRow row;
    row.drug_code = p.drug_code;
    row.yj_codes = p.yj_codes;
    row.drug_name = p.drug_name;
    row.unit = p.unit;
    row.predicted_demand_quantity = p.predicted_demand_quantity;
    row.minimum_stock_quantity = p.minimum_stock_quantity;
    row.confidence = p.confidence;
    row.base_safety_factor = base_safety_factor(snapshot.safety_factors, p.confidence);
    if (auto c = corrections.find(p.drug_code); c != corrections.end()) {
      row.approved_multiplier = c->second.safety_factor_multiplier;
    }
    // Quantities matter only to an evaluated period, whose dates were read.
    const double actual =
        period.state == ForecastReviewState::evaluated ? drug_events.dispensed_quantity(p, *start, *end) : 0.0;
    judge(row, period.state, actual);
    period.rows.push_back(std::move(row));
  }
  return period;
}

// The periods of the snapshots in their order, built side by side: each
// period is judged on its own.
std::vector<ForecastReviewPeriod> build_periods(const std::vector<InventoryPredictionSnapshot>& snapshots,
                                                const ReviewEvents& events, const CorrectionsByDrug& corrections) {
  // Sized up front so each index's period is written in place.
  std::vector<ForecastReviewPeriod> periods(snapshots.size());
  for_each_index_with(
      snapshots.size(),
      [&] {
        // Each function the factory returns owns a fresh DrugEventsCache, because the cache's
        // scratch buffer cannot be shared.
        return [&, drug_events = DrugEventsCache(events)](std::size_t i) mutable {
          periods[i] = build_period_with(snapshots[i], events, corrections, drug_events);
        };
      });
  return periods;
}

}  // namespace

// The base factor b comes from the drug's newest evaluated row, and the current multiplier c from
// its approved correction, else 1.0. Two newest shortfalls raise b·c by 0.1, up to 2.0. Failing
// that, three newest excesses with positive actuals lower it by 0.1, down to 0.8. Fewer than two
// rows, or b near zero, gives no proposal.
std::map<std::string, ForecastCorrectionProposal, std::less<>> correction_proposals(
    const std::vector<ForecastReviewPeriod>& periods_oldest_first, const CorrectionsByDrug& corrections) {
  // Each drug's evaluated rows, newest period first, later rows first.
  std::map<std::string, std::vector<const ForecastReviewRow*>, std::less<>> evidence;
  for (auto period = periods_oldest_first.rbegin(); period != periods_oldest_first.rend(); ++period) {
    if (period->state != ForecastReviewState::evaluated) continue;
    for (auto row = period->rows.rbegin(); row != period->rows.rend(); ++row) {
      evidence[row->drug_code].push_back(&*row);
    }
  }

  std::map<std::string, ForecastCorrectionProposal, std::less<>> proposals;
  for (const auto& [code, rows] : evidence) {
    const double b = rows.front()->base_safety_factor;
    const auto approved = corrections.find(code);
    const double c = approved != corrections.end() ? approved->second.safety_factor_multiplier : 1.0;
    if (b <= kEpsilon || rows.size() < 2) continue;

    const auto is = [&](std::size_t i, ForecastReviewStatus s) { return rows[i]->status == s; };
    double target = 0.0;
    ForecastCorrectionProposal p;
    if (is(0, ForecastReviewStatus::shortfall_tendency) && is(1, ForecastReviewStatus::shortfall_tendency)) {
      target = std::min(b * c + 0.1, 2.0);
      p.confidence = "high";
      p.evidence_period_count = 2;
      p.recommendation = kRaiseRecommendation;
    } else if (rows.size() >= 3 && std::all_of(rows.begin(), rows.begin() + 3, [](const ForecastReviewRow* r) {
                 return r->status == ForecastReviewStatus::excess_tendency && r->actual_dispensed_quantity &&
                        *r->actual_dispensed_quantity > 0.0;
               })) {
      target = std::max(b * c - 0.1, 0.8);
      p.confidence = "medium";
      p.evidence_period_count = 3;
      p.recommendation = kCutRecommendation;
    } else {
      continue;
    }
    // The target becomes a multiplier of b, rounded to thousandths and clamped to 0.8–1.5. With b
    // = 1.2 and c = 1.0, a raise targets 1.3; 1300/1.2 rounds to 1083, so m = 1.083 and the
    // suggested factor is about 1.2996.
    const double thousandths = std::clamp(std::round(target / b * 1000.0), 800.0, 1500.0);
    const double m = thousandths / 1000.0;
    // A multiplier equal to the current one proposes nothing.
    if (std::abs(m - c) <= kEpsilon) continue;
    p.drug_code = code;
    p.suggested_multiplier = m;
    p.current_safety_factor = b * c;
    p.suggested_safety_factor = b * m;
    proposals.emplace(code, std::move(p));
  }
  return proposals;
}

// Returns nullopt when rows_of fails for any snapshot it needs, and a response with no periods
// when no snapshot is evaluated. Heads are ordered by their generated_at text, with ties kept in
// their given order.
std::optional<ForecastReviewResponse> build_newest_evaluated_review(
    const std::vector<InventoryPredictionSnapshot>& heads, const ReviewEvents& events,
    std::vector<ForecastCorrection> corrections, const RowsOf& rows_of) {
  // The heads' places, oldest first as the review orders the snapshots.
  std::vector<std::size_t> order(heads.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return heads[a].generated_at < heads[b].generated_at; });
  CorrectionsByDrug by_drug;
  // insert_or_assign lets a later correction for the same drug replace an earlier one.
  for (const auto& c : corrections) by_drug.insert_or_assign(c.drug_code, c);
  ForecastReviewResponse response;
  response.approved_corrections = std::move(corrections);

  // The evaluated periods, newest first.
  std::vector<std::size_t> evaluated;
  for (auto i = order.rbegin(); i != order.rend(); ++i) {
    if (period_state(heads[*i], events.latest_dispensing_date()) == ForecastReviewState::evaluated) {
      evaluated.push_back(*i);
    }
  }
  if (evaluated.empty()) return response;
  DrugEventsCache drug_events(events);
  auto with_rows = [&](std::size_t i) -> std::optional<InventoryPredictionSnapshot> {
    auto rows = rows_of(i);
    if (!rows) return std::nullopt;
    InventoryPredictionSnapshot snapshot = heads[i];
    snapshot.rows = std::move(*rows);
    return snapshot;
  };
  // Rows are fetched lazily through rows_of, only for the periods actually built.
  auto newest = with_rows(evaluated.front());
  if (!newest) return std::nullopt;
  ForecastReviewPeriod kept = build_period_with(*newest, events, by_drug, drug_events);

  // A proposal looks at no more than the newest three evaluated rows of its
  // drug (and at whether there are two or three): those of the kept
  // period's drugs are gathered newest first, each older period judged only
  // for them, until every drug has three.
  constexpr std::size_t kEvidenceRows = 3;
  std::map<std::string, std::size_t, std::less<>> wanted;
  for (const auto& row : kept.rows) wanted.emplace(row.drug_code, 0);
  // open counts the drugs still short of three rows; the loop below stops once it reaches zero.
  std::size_t open = wanted.size();
  // Counts a row of the drug; whether it is evidence still wanted.
  auto take = [&](const std::string& drug_code) {
    auto it = wanted.find(drug_code);
    if (it == wanted.end() || it->second == kEvidenceRows) return false;
    if (++it->second == kEvidenceRows) --open;
    return true;
  };
  std::vector<ForecastReviewPeriod> evidence;  // newest first
  // The kept period's rows count first, later rows before earlier ones, matching the order
  // correction_proposals reads them in.
  for (std::size_t r = kept.rows.size(); r-- > 0;) take(kept.rows[r].drug_code);
  evidence.push_back(kept);
  for (std::size_t n = 1; n < evaluated.size() && open > 0; ++n) {
    auto snapshot = with_rows(evaluated[n]);
    if (!snapshot) return std::nullopt;
    // Later rows count first.
    std::vector<bool> needed(snapshot->rows.size(), false);
    // Rows whose drug already has three rows, or is not in the kept period, are dropped before
    // grading, so older periods are judged only where they add evidence.
    for (std::size_t r = snapshot->rows.size(); r-- > 0;) needed[r] = take(snapshot->rows[r].drug_code);
    std::vector<InventoryPredictionRow> rows = std::move(snapshot->rows);
    snapshot->rows.clear();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (needed[r]) snapshot->rows.push_back(std::move(rows[r]));
    }
    evidence.push_back(build_period_with(*snapshot, events, by_drug, drug_events));
  }
  // correction_proposals expects the periods oldest first.
  std::reverse(evidence.begin(), evidence.end());
  const auto proposals = correction_proposals(evidence, by_drug);
  for (auto& row : kept.rows) {
    if (auto it = proposals.find(row.drug_code); it != proposals.end()) row.correction_proposal = it->second;
  }
  response.periods.push_back(std::move(kept));
  return response;
}

ForecastReviewResponse build_forecast_review(std::vector<InventoryPredictionSnapshot> snapshots,
                                             std::span<const StoredInventoryEvent> events,
                                             std::vector<ForecastCorrection> corrections) {
  // A single span becomes a one-list merge.
  return build_forecast_review_over(std::move(snapshots), StoredEventLists{events}, std::move(corrections));
}

ForecastReviewResponse build_forecast_review_over(std::vector<InventoryPredictionSnapshot> snapshots,
                                                  const StoredEventLists& events,
                                                  std::vector<ForecastCorrection> corrections) {
  return build_forecast_review_over(std::move(snapshots), ReviewEvents(events), std::move(corrections));
}

ForecastReviewResponse build_forecast_review_over(std::vector<InventoryPredictionSnapshot> snapshots,
                                                  const ReviewEvents& review_events,
                                                  std::vector<ForecastCorrection> corrections) {
  // Sorted by generated_at text, with ties keeping input order, so proposals read periods oldest
  // first; the response is reversed to newest first at the end.
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const auto& a, const auto& b) { return a.generated_at < b.generated_at; });
  CorrectionsByDrug by_drug;
  for (const auto& c : corrections) by_drug.insert_or_assign(c.drug_code, c);

  ForecastReviewResponse response;
  response.periods = build_periods(snapshots, review_events, by_drug);

  const auto proposals = correction_proposals(response.periods, by_drug);
  for (auto& period : response.periods) {
    for (auto& row : period.rows) {
      // A drug's proposal is attached to its rows in every period, not only the newest.
      if (auto it = proposals.find(row.drug_code); it != proposals.end()) row.correction_proposal = it->second;
    }
  }
  std::reverse(response.periods.begin(), response.periods.end());
  response.approved_corrections = std::move(corrections);
  return response;
}

}  // namespace tavrel::forecast_review
