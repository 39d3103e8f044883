// The seasonality analysis: each drug's dispensed quantity in the twelve full
// months before a target month, its spread over the year and a seasonal
// demand estimate for the target month. Nothing is judged on incomplete
// data: a window month without any stored event gives no profiles at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/errors.hpp"
#include "records/approved_corrections.hpp"
#include "claims/stored_event.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"

namespace tavrel::seasonality {

struct SeasonalityMonth {
  std::string month;  // "%Y-%m"
  double quantity = 0.0;

  bool operator==(const SeasonalityMonth&) const = default;
};
void write_json(JsonWriter& w, const SeasonalityMonth& m);

struct SeasonalityProfile {
  std::string drug_code;
  std::string drug_name;
  std::string unit;
  std::string category;
  std::vector<SeasonalityMonth> monthly_quantities;
  double monthly_average_quantity = 0.0;
  double variation_coefficient = 0.0;
  double peak_ratio = 0.0;
  double seasonal_demand_quantity = 0.0;
  bool high_seasonality = false;
  bool approved = false;

  bool operator==(const SeasonalityProfile&) const = default;
};
void write_json(JsonWriter& w, const SeasonalityProfile& p);

struct SeasonalityAnalysisResponse {
  bool available = false;
  std::string target_month;
  std::vector<std::string> coverage_months;
  std::vector<std::string> missing_months;
  std::vector<SeasonalityProfile> profiles;

  bool operator==(const SeasonalityAnalysisResponse&) const = default;
};
void write_json(JsonWriter& w, const SeasonalityAnalysisResponse& r);

inline constexpr std::string_view kCategoryTopical = "外用・皮膚科系";
inline constexpr std::string_view kCategoryInfection = "感染症・感冒系";
inline constexpr std::string_view kCategoryOther = "その他";
inline constexpr std::string_view kCategories[] = {kCategoryTopical, kCategoryInfection, kCategoryOther};

using ApprovedDrugCodes = std::set<std::string, std::less<>>;

// An optional "%Y-%m-%d" text as a date; absent or blank is today in UTC.
Result<Date> seasonal_target_start(const std::optional<std::string>& text);

// The dispensing date, else the first day of the claims month, else none.
std::optional<Date> event_date(const StoredInventoryEvent& event);
// The first days of the `count` months before `first_of_month`, oldest first.
std::vector<Date> previous_months(Date first_of_month, int count);
std::string format_month(Date date);  // "%Y-%m"

// What one stored event list gives the analysis, kept per saved dataset so
// that a week adds only what its new dataset gives: the months that have an
// event, and per drug and month the quantities in stored order (added up
// again in that order, so that every sum is the same to the last bit), the
// place of the first event with its category, and the first name and unit.
struct SeasonalityShare {
  struct Group {
    std::string drug_code;
    long long month = 0;  // year × 12 + month − 1
    std::uint64_t first_event = 0;
    std::uint8_t category = 0;  // kCategories
    std::optional<std::uint64_t> name_at;
    std::string name;
    std::optional<std::uint64_t> unit_at;
    std::string unit;
    std::vector<double> quantities;  // each raised to 0 when negative, 0 when absent

    bool operator==(const Group&) const = default;
  };
  std::uint64_t event_count = 0;
  std::vector<long long> months;  // with an event, ascending
  std::vector<Group> groups;      // by drug code, then month

  bool operator==(const SeasonalityShare&) const = default;
};
SeasonalityShare seasonality_share(std::span<const StoredInventoryEvent> events);

// The months the analysis for a target date looks at: the twelve full ones
// before the target's month (as year × 12 + month − 1). Groups of a share
// outside them change nothing in that analysis.
struct AnalysisMonths {
  long long first = 0;
  long long end = 0;  // past the last
  bool contains(long long month) const { return first <= month && month < end; }
};
AnalysisMonths analysis_months(Date target);

// The per-drug monthly sums of one event list, made in one pass and reused
// for any number of target months.
class SeasonalityIndex {
 public:
  explicit SeasonalityIndex(const StoredEventLists& lists);
  // The same from the shares of the lists, in the lists' order. With
  // `only`, the months outside it are left out: the index then serves the
  // analysis of that target alone.
  explicit SeasonalityIndex(std::span<const SeasonalityShare* const> shares,
                            const std::optional<AnalysisMonths>& only = std::nullopt);
  explicit SeasonalityIndex(const std::vector<StoredInventoryEvent>& events)
      : SeasonalityIndex(StoredEventLists{std::span<const StoredInventoryEvent>(events)}) {}

  SeasonalityAnalysisResponse analyze(Date target, const ApprovedDrugCodes& approved) const;

 private:
  struct MonthTotal {
    double quantity = 0.0;
    std::size_t first_event = 0;  // decides the category
    std::string category;
    std::optional<std::pair<std::size_t, std::string>> first_name;
    std::optional<std::pair<std::size_t, std::string>> first_unit;
  };
  using MonthKey = long long;  // year × 12 + month − 1

  void index_event(const StoredInventoryEvent& e, std::size_t i);
  void add_share(const SeasonalityShare& share, std::size_t first, const std::optional<AnalysisMonths>& only);

  std::set<MonthKey> months_with_events_;
  std::map<std::string, std::map<MonthKey, MonthTotal>, std::less<>> drugs_;
};

SeasonalityAnalysisResponse analyze_seasonality(const std::vector<StoredInventoryEvent>& events, Date target,
                                                const ApprovedDrugCodes& approved);

// Each calendar month that the period touches with the share of its days
// inside the period; empty when the end lies before the start.
std::vector<std::pair<Date, double>> month_portions_in_range(Date start, Date end);

// The profiles that are approved and high-seasonality, by drug code.
ApprovedSeasonalDemands approved_seasonal_demand_by_drug(const std::vector<SeasonalityProfile>& profiles);

// The approved drugs' seasonal demand over a period: each month's estimate
// weighted by its portion, summed over the months in which the drug is
// approved and high-seasonality.
ApprovedSeasonalDemands prorated_seasonal_demands(const StoredEventLists& events, Date start, Date end,
                                                  const ApprovedDrugCodes& approved);
inline ApprovedSeasonalDemands prorated_seasonal_demands(const std::vector<StoredInventoryEvent>& events, Date start,
                                                         Date end, const ApprovedDrugCodes& approved) {
  return prorated_seasonal_demands(StoredEventLists{std::span<const StoredInventoryEvent>(events)}, start, end,
                                   approved);
}

}  // namespace tavrel::seasonality
