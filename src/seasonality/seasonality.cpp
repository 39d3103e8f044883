/*
 * Totals stored inventory events' dispensed quantities by drug and month, and turns the twelve
 * months before a target month into seasonality profiles. A SeasonalityIndex is filled either
 * straight from event lists or from per-dataset shares. For each drug and month it keeps the
 * quantity total and the category, name and unit of the earliest events, ranked by position across
 * all lists, so both paths pick the same ones. analyze needs every one of the twelve months to
 * hold some event; otherwise it reports only coverage. prorated_seasonal_demands analyses each
 * month of an ordering period and weights approved demand by the part of that month covered.
 */
#include "seasonality/seasonality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdio>
#include <map>
#include <set>

#include "platform/clock.hpp"
#include "platform/text.hpp"

namespace tavrel::seasonality {

namespace {

constexpr int kWindowMonths = 12;
// A drug is highly seasonal only when its peak is at least 1.5 times its mean and its variation
// coefficient is at least 0.6.
constexpr double kHighPeakRatio = 1.5;
constexpr double kHighVariation = 0.6;

// Year Y and month M give 12Y + M - 1, so consecutive months differ by one, across a year end too.
long long month_key(Date date) {
  return static_cast<long long>(static_cast<int>(date.year())) * 12 +
         static_cast<long long>(static_cast<unsigned>(date.month())) - 1;
}

Date month_of_key(long long key) {
  // The year is floored for negative keys so the month stays 1 to 12. Key -1 gives year (-1-11)/12
  // = -1 and month -1+12+1 = 12.
  const long long year = key >= 0 ? key / 12 : (key - 11) / 12;
  const long long month = key - year * 12 + 1;
  return Date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{static_cast<unsigned>(month)},
              std::chrono::day{1}};
}

std::uint8_t category_number(const StoredInventoryEvent& e) {
  // The checks run in this order, so an event flagged both topical and antibiotic falls in
  // category 0.
  if (e.is_topical || e.chronic_eye_drop_candidate) return 0;
  if (e.is_cold_medicine_candidate || e.is_antibiotic_candidate || e.is_acute_candidate) return 1;
  return 2;
}

std::string_view category_of(const StoredInventoryEvent& e) { return kCategories[category_number(e)]; }

double counted_quantity(const StoredInventoryEvent& e) {
  // A missing quantity counts as zero, and negative quantities are clamped to zero.
  return e.dispensed_quantity ? std::max(*e.dispensed_quantity, 0.0) : 0.0;
}

}  // namespace

void write_json(JsonWriter& w, const SeasonalityMonth& m) {
  w.begin_object();
  write_field(w, "month", m.month);
  write_field(w, "quantity", m.quantity);
  w.end_object();
}

void write_json(JsonWriter& w, const SeasonalityProfile& p) {
  w.begin_object();
  write_field(w, "drugCode", p.drug_code);
  write_field(w, "drugName", p.drug_name);
  write_field(w, "unit", p.unit);
  write_field(w, "category", p.category);
  write_field(w, "monthlyQuantities", p.monthly_quantities);
  write_field(w, "monthlyAverageQuantity", p.monthly_average_quantity);
  write_field(w, "variationCoefficient", p.variation_coefficient);
  write_field(w, "peakRatio", p.peak_ratio);
  write_field(w, "seasonalDemandQuantity", p.seasonal_demand_quantity);
  write_field(w, "highSeasonality", p.high_seasonality);
  write_field(w, "approved", p.approved);
  w.end_object();
}

void write_json(JsonWriter& w, const SeasonalityAnalysisResponse& r) {
  w.begin_object();
  write_field(w, "available", r.available);
  write_field(w, "targetMonth", r.target_month);
  write_field(w, "coverageMonths", r.coverage_months);
  write_field(w, "missingMonths", r.missing_months);
  write_field(w, "profiles", r.profiles);
  w.end_object();
}

Result<Date> seasonal_target_start(const std::optional<std::string>& text) {
  if (text && !is_blank(*text)) {
    // The text itself is parsed, untrimmed: " 2026-05-01" is refused.
    auto date = parse_date(*text);
    if (!date) return fail(ErrorCode::parse_failed, "季節性分析の対象月を確認してください。");
    return *date;
  }
  // An absent or blank text means today's date in UTC, cut to the whole day.
  return Date{std::chrono::floor<std::chrono::days>(now_utc())};
}

std::optional<Date> event_date(const StoredInventoryEvent& event) {
  // The dispensing date wins. Otherwise the receipt month is used with its dashes removed, so
  // "YYYY-MM" becomes "YYYYMM" and then the first of that month. Any other length gives no date.
  if (event.dispensing_date) return event.dispensing_date;
  if (!event.receipt_month) return std::nullopt;
  std::string text;
  for (char c : event.receipt_month->str()) {
    if (c != '-') text.push_back(c);
  }
  // "%Y%m%d" of the digits and "01".
  if (text.size() != 6) return std::nullopt;
  return parse_date(text.substr(0, 4) + "-" + text.substr(4, 2) + "-01");
}

std::vector<Date> previous_months(Date first_of_month, int count) {
  std::vector<Date> months;
  const long long key = month_key(first_of_month);
  // The count months before the given month, oldest first, not including that month. With count
  // 12, keys key-12 through key-1.
  for (int back = count; back >= 1; --back) months.push_back(month_of_key(key - back));
  return months;
}

std::string format_month(Date date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
  return buf;
}

SeasonalityIndex::SeasonalityIndex(const StoredEventLists& lists) {
  // i runs across all lists, so positions are comparable between events of different datasets.
  std::size_t i = 0;  // the event's place in the lists read one after another
  for (const auto& events : lists) {
    for (const auto& e : events) {
      index_event(e, i++);
    }
  }
}

void SeasonalityIndex::index_event(const StoredInventoryEvent& e, std::size_t i) {
  const auto date = event_date(e);
  // An undated event is dropped entirely. A dated event with a blank code still marks its month as
  // covered but adds to no drug.
  if (!date) return;
  const MonthKey key = month_key(*date);
  months_with_events_.insert(key);
  if (is_blank(e.drug_code)) return;
  auto drug = drugs_.find(e.drug_code);
  if (drug == drugs_.end()) drug = drugs_.emplace(e.drug_code, std::map<MonthKey, MonthTotal>{}).first;
  auto [month, first] = drug->second.try_emplace(key);
  MonthTotal& total = month->second;
  // The first event of a drug and month sets that month's position and category. Name and unit
  // come from the first event where each is non-empty.
  if (first) {
    total.first_event = i;
    total.category = category_of(e);
  }
  total.quantity += counted_quantity(e);
  if (!total.first_name && !e.drug_name.empty()) total.first_name.emplace(i, e.drug_name);
  if (!total.first_unit && !e.unit.empty()) total.first_unit.emplace(i, e.unit);
}

// Does what index_event does for one dataset. It keeps each event's quantity separately, with
// positions relative to the dataset, so add_share can offset them and add them in the same order.
SeasonalityShare seasonality_share(std::span<const StoredInventoryEvent> events) {
  SeasonalityShare share;
  share.event_count = events.size();
  std::set<long long> months;
  // Each drug's months found by text once per kept drug code.
  std::map<std::string_view, std::map<long long, SeasonalityShare::Group>> groups;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const StoredInventoryEvent& e = events[i];
    const auto date = event_date(e);
    if (!date) continue;
    const long long key = month_key(*date);
    months.insert(key);
    if (is_blank(e.drug_code)) continue;
    // The string_view keys point into the events' own codes, which outlive this local map.
    auto [month, first] = groups[std::string_view(e.drug_code.str())].try_emplace(key);
    SeasonalityShare::Group& g = month->second;
    if (first) {
      g.drug_code = e.drug_code;
      g.month = key;
      g.first_event = i;
      g.category = category_number(e);
    }
    g.quantities.push_back(counted_quantity(e));
    if (!g.name_at && !e.drug_name.empty()) {
      g.name_at = i;
      g.name = e.drug_name;
    }
    if (!g.unit_at && !e.unit.empty()) {
      g.unit_at = i;
      g.unit = e.unit;
    }
  }
  // The set gives months in ascending order. The nested maps emit groups ordered by drug code text
  // and then month, so each drug's groups are adjacent.
  share.months.assign(months.begin(), months.end());
  for (auto& [code, of_drug] : groups) {
    for (auto& [key, group] : of_drug) share.groups.push_back(std::move(group));
  }
  return share;
}

AnalysisMonths analysis_months(Date target) {
  const long long target_month = month_key(month_start(target));
  // The twelve months before the target and the target month's key, as bounds for AnalysisMonths.
  return AnalysisMonths{target_month - kWindowMonths, target_month};
}

SeasonalityIndex::SeasonalityIndex(std::span<const SeasonalityShare* const> shares,
                                   const std::optional<AnalysisMonths>& only) {
  std::size_t first = 0;  // the place of the share's first event in the lists read one after another
  for (const SeasonalityShare* share : shares) {
    add_share(*share, first, only);
    // Offsets grow by each share's event count, matching the positions the event-list constructor
    // assigns.
    first += share->event_count;
  }
}

void SeasonalityIndex::add_share(const SeasonalityShare& share, std::size_t first,
                                 const std::optional<AnalysisMonths>& only) {
  // Every month a share lists counts toward coverage, even when `only` filters its groups out.
  months_with_events_.insert(share.months.begin(), share.months.end());
  auto drug = drugs_.end();
  for (const auto& g : share.groups) {
    if (only && !only->contains(g.month)) continue;
    // Groups of one drug are adjacent, so the iterator is looked up again only when the code
    // changes.
    if (drug == drugs_.end() || drug->first != g.drug_code) {
      drug = drugs_.find(g.drug_code);
      if (drug == drugs_.end()) drug = drugs_.emplace(g.drug_code, std::map<MonthKey, MonthTotal>{}).first;
    }
    auto [month, added] = drug->second.try_emplace(g.month);
    MonthTotal& total = month->second;
    if (added) {
      total.first_event = first + g.first_event;
      total.category = kCategories[g.category];
    }
    // One by one in stored order, as a pass over the events adds them.
    for (double q : g.quantities) total.quantity += q;
    if (!total.first_name && g.name_at) total.first_name.emplace(first + *g.name_at, g.name);
    if (!total.first_unit && g.unit_at) total.first_unit.emplace(first + *g.unit_at, g.unit);
  }
}

SeasonalityAnalysisResponse SeasonalityIndex::analyze(Date target, const ApprovedDrugCodes& approved) const {
  SeasonalityAnalysisResponse r;
  const Date target_month = month_start(target);
  const auto window = previous_months(target_month, kWindowMonths);
  r.target_month = format_month(target_month);
  for (const auto& m : window) {
    r.coverage_months.push_back(format_month(m));
    if (!months_with_events_.contains(month_key(m))) r.missing_months.push_back(format_month(m));
  }
  // Any month without events leaves the response unavailable, with no profiles.
  if (!r.missing_months.empty()) return r;
  r.available = true;

  const MonthKey first_key = month_key(window.front());
  for (const auto& [code, months] : drugs_) {
    std::array<double, kWindowMonths> q{};
    const MonthTotal* first = nullptr;
    const std::pair<std::size_t, std::string>* name = nullptr;
    const std::pair<std::size_t, std::string>* unit = nullptr;
    bool counted = false;
    // Only months in the twelve-month window from first_key onward are read.
    for (auto it = months.lower_bound(first_key); it != months.end() && it->first < first_key + kWindowMonths; ++it) {
      const MonthTotal& t = it->second;
      counted = true;
      q[static_cast<std::size_t>(it->first - first_key)] = t.quantity;
      // The category comes from the window month holding the drug's earliest event. Name and unit
      // come from their earliest occurrence over all window months.
      if (!first || t.first_event < first->first_event) first = &t;
      if (t.first_name && (!name || t.first_name->first < name->first)) name = &*t.first_name;
      if (t.first_unit && (!unit || t.first_unit->first < unit->first)) unit = &*t.first_unit;
    }
    if (!counted) continue;

    double sum = 0.0;
    for (double v : q) sum += v;
    const double mean = sum / kWindowMonths;
    // A drug whose window quantities are all zero gives no profile.
    if (!(mean > 0.0)) continue;
    double squares = 0.0;
    for (double v : q) squares += (v - mean) * (v - mean);
    double peak = 0.0;
    for (double v : q) peak = std::max(peak, v);
    // q[9] to q[11] are the three months just before the target. q[0] is the target's calendar
    // month a year earlier. With q[0]=100 and recent 10, 20, 30, the demand is 100*0.6 + 20*0.4 =
    // 68.
    const double recent_mean = (q[11] + q[10] + q[9]) / 3.0;

    SeasonalityProfile p;
    p.drug_code = code;
    p.drug_name = name ? name->second : std::string();
    p.unit = unit ? unit->second : std::string();
    p.category = first->category;
    for (std::size_t i = 0; i < window.size(); ++i) p.monthly_quantities.push_back({format_month(window[i]), q[i]});
    p.monthly_average_quantity = mean;
    // The population standard deviation over the mean. One month of 120 and eleven of 0 give mean
    // 10, peak ratio 12 and coefficient sqrt((110² + 11·10²)/12)/10 ≈ 3.32, which counts as highly
    // seasonal.
    p.variation_coefficient = std::sqrt(squares / kWindowMonths) / mean;
    p.peak_ratio = peak / mean;
    p.seasonal_demand_quantity = q[0] * 0.6 + recent_mean * 0.4;
    p.high_seasonality = p.peak_ratio >= kHighPeakRatio && p.variation_coefficient >= kHighVariation;
    p.approved = approved.contains(code);
    r.profiles.push_back(std::move(p));
  }
  std::stable_sort(r.profiles.begin(), r.profiles.end(), [](const auto& a, const auto& b) {
    // strong_order keeps the comparison a total order for any double. Profiles are sorted by
    // coefficient descending, then by code.
    const auto order = std::strong_order(a.variation_coefficient, b.variation_coefficient);
    if (order != 0) return order > 0;
    return a.drug_code < b.drug_code;
  });
  return r;
}

SeasonalityAnalysisResponse analyze_seasonality(const std::vector<StoredInventoryEvent>& events, Date target,
                                                const ApprovedDrugCodes& approved) {
  return SeasonalityIndex(events).analyze(target, approved);
}

// Each calendar month touched by the inclusive range, paired with the covered fraction. Start on
// the 16th of a 30-day month and end on the 10th of the next 31-day month, and the result is 15/30
// = 0.5 and 10/31. An end before the start gives none.
std::vector<std::pair<Date, double>> month_portions_in_range(Date start, Date end) {
  std::vector<std::pair<Date, double>> portions;
  if (days_between(start, end) < 0) return portions;
  for (long long key = month_key(start);; ++key) {
    const Date m = month_of_key(key);
    // The loop stops at the first month that begins after the end.
    if (days_between(m, end) < 0) break;
    const Date next = month_of_key(key + 1);
    const Date last = Date{std::chrono::sys_days(next) - std::chrono::days{1}};
    const Date covered_to = days_between(last, end) < 0 ? end : last;
    const Date covered_from = days_between(m, start) > 0 ? start : m;
    const double covered = static_cast<double>(days_between(covered_from, covered_to) + 1);
    const double in_month = static_cast<double>(days_between(m, last) + 1);
    portions.emplace_back(m, covered / in_month);
  }
  return portions;
}

ApprovedSeasonalDemands approved_seasonal_demand_by_drug(const std::vector<SeasonalityProfile>& profiles) {
  ApprovedSeasonalDemands demands;
  for (const auto& p : profiles) {
    if (!p.approved || !p.high_seasonality) continue;
    // Only profiles both approved and still highly seasonal qualify. A repeated code keeps its
    // first entry.
    demands.try_emplace(p.drug_code, ApprovedSeasonalDemand{p.drug_code, p.drug_name, p.unit,
                                                            p.seasonal_demand_quantity});
  }
  return demands;
}

ApprovedSeasonalDemands prorated_seasonal_demands(const StoredEventLists& events, Date start, Date end,
                                                  const ApprovedDrugCodes& approved) {
  ApprovedSeasonalDemands result;
  const auto portions = month_portions_in_range(start, end);
  if (portions.empty() || approved.empty()) return result;
  // The index is built once and analysed with each month as its own target, so each month's demand
  // comes from its own preceding twelve months.
  const SeasonalityIndex index(events);
  for (const auto& [month, portion] : portions) {
    for (auto& [code, demand] : approved_seasonal_demand_by_drug(index.analyze(month, approved).profiles)) {
      // Each month adds its covered fraction of that month's demand. Portions 0.5 and 10/31 with
      // demands 68 and 31 add up to 34 + 10 = 44. A month where the drug is not eligible adds
      // nothing.
      const double share = portion * demand.seasonal_demand_quantity;
      auto it = result.find(code);
      if (it != result.end()) {
        it->second.seasonal_demand_quantity += share;
      } else {
        demand.seasonal_demand_quantity = share;
        result.emplace(code, std::move(demand));
      }
    }
  }
  return result;
}

}  // namespace tavrel::seasonality
