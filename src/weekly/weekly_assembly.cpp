/*
 * Turns one weekly update's order lines into a run value. build_weekly_cockpit_run stamps the run
 * with the time, clamps the high-cost threshold, passes each order row through classify_row and
 * then counts the groups. classify_row sets a row aside as no_action when nothing is required or
 * confidence is low. Otherwise it collects reasons from the stock, the package, the season, the
 * cost and the earlier runs, and these reasons together with the confidence decide between
 * order_now and needs_review. previous_drug_keys supplies the keys that mark first candidates, and
 * condense_forecast_review reduces the review to its newest evaluated period.
 */
#include "weekly/weekly_assembly.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrel {

namespace {

// The fixed reason texts classify_row attaches; a row lists them in the order classify_row adds
// them.
constexpr std::string_view kStockSufficient = "現在庫が十分です。";
constexpr std::string_view kLowConfidence = "予測信頼度が低いため、今回の発注対象から外しました。";
constexpr std::string_view kStockUnmatched = "現在庫を照合できません。";
constexpr std::string_view kUnitMismatch = "予測単位と包装単位が一致しません。";
constexpr std::string_view kNoPackage = "HOTコードの包装候補を照合できません。";
constexpr std::string_view kNoBarcode = "販売包装単位コードがなく、バーコードを作成できません。";
constexpr std::string_view kSeasonal = "季節変動が大きい薬剤です。";
constexpr std::string_view kFirstCandidate = "週次在庫で初めて発注候補になりました。";
constexpr std::string_view kMediumConfidence = "予測信頼度が中程度です。";
constexpr std::string_view kAllConfirmed = "高信頼度で、現在庫不足と包装単位を確認できました。";

// "推定発注額が10000円以上です。": the threshold rounded half away from zero.
std::string high_cost_reason(double threshold) {
  // "%.0f" of any finite double needs at most 309 digits plus a sign, so 400 bytes hold it, and
  // the run request reader refuses non-finite thresholds. Example: 9999.5 rounds to 10000.
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::round(threshold));
  return std::string("推定発注額が") + digits + "円以上です。";
}

}  // namespace

// A required quantity of 0, below 0 or NaN fails the > test, so such a row is never a candidate;
// the decision status is not looked at.
bool is_previous_order_candidate(const WeeklyCockpitRow& row) {
  return row.order.required_quantity > 0 && row.group != WeeklyCockpitGroup::no_action;
}

DrugTextSet previous_drug_keys(std::span<const WeeklyCockpitRun> runs) {
  DrugTextSet keys;
  for (const auto& run : runs) {
    for (const auto& row : run.rows) {
      // The set keeps each key once, however many runs listed it.
      if (is_previous_order_candidate(row)) keys.insert(row.order.drug_key);
    }
  }
  return keys;
}

std::optional<double> estimated_order_amount(const OrderRecommendationRow& row) {
  if (!row.current_stock_quantity || !row.current_stock_value) return std::nullopt;
  const double stock_quantity = *row.current_stock_quantity;
  const double stock_value = *row.current_stock_value;
  // The negated comparisons also reject NaN; a stock value of 0 is allowed and gives an amount of
  // 0.
  if (!(stock_quantity > 0) || !(stock_value >= 0)) return std::nullopt;
  // The recommended quantity wins over the raw requirement, and a negative or NaN quantity becomes
  // 0. Example: a value of 2000 over 20 units is 100 per unit, and 30 to order gives 3000.
  double quantity = row.recommended_order_quantity.value_or(row.required_quantity);
  if (!(quantity > 0)) quantity = 0;
  // A tiny stock quantity or a huge order can overflow; such an amount
  // cannot be estimated and would make the run unsavable.
  const double amount = stock_value / stock_quantity * quantity;
  if (!std::isfinite(amount)) return std::nullopt;
  return amount;
}

// NaN passes through unchanged because NaN < 0 is false. A result of 0 turns the high-cost reason
// off, since classify_row tests threshold > 0.
double classification_threshold(double requested) { return requested < 0 ? 0 : requested; }

WeeklyCockpitRow classify_row(OrderRecommendationRow order, const DrugTextSet& seasonal_codes,
                              const DrugTextSet& previous_keys, const std::string& updated_at, double threshold) {
  WeeklyCockpitRow row;
  // Seasonal is matched by drug code and first candidate by drug key. These flags and the amount
  // are taken before the order is moved into the row at the end.
  row.seasonal = seasonal_codes.contains(order.drug_code);
  row.first_candidate = !previous_keys.contains(order.drug_key);
  row.estimated_order_amount = estimated_order_amount(order);
  row.decision.updated_at = updated_at;

  // The first matching case wins. A row with nothing required is set aside with only the
  // stock-sufficient reason, even when its confidence is also low.
  if (!(order.required_quantity > 0)) {
    row.reasons = {std::string(kStockSufficient)};
    row.group = WeeklyCockpitGroup::no_action;
    row.decision.status = WeeklyCockpitDecisionStatus::skipped;
  } else if (order.confidence == Confidence::low || order.confidence == Confidence::exclude_by_default) {
    row.reasons = {std::string(kLowConfidence)};
    row.group = WeeklyCockpitGroup::no_action;
    row.decision.status = WeeklyCockpitDecisionStatus::skipped;
  } else {
    auto& reasons = row.reasons;
    const auto& package = order.selected_package;
    if (!order.current_stock_quantity) reasons.emplace_back(kStockUnmatched);
    if (package && !package->unit_matches) reasons.emplace_back(kUnitMismatch);
    // A missing package adds both the no-package and the no-barcode reason; an empty unit code
    // counts as a missing one.
    if (!package) reasons.emplace_back(kNoPackage);
    if (!package || !package->sales_package_unit_code || package->sales_package_unit_code->empty()) {
      reasons.emplace_back(kNoBarcode);
    }
    if (row.seasonal) reasons.emplace_back(kSeasonal);
    // The comparison includes the threshold itself: with a threshold of 10000, an amount of
    // exactly 10000 is high cost.
    const bool high_cost = threshold > 0 && row.estimated_order_amount && *row.estimated_order_amount >= threshold;
    if (high_cost) reasons.push_back(high_cost_reason(threshold));
    if (row.first_candidate) reasons.emplace_back(kFirstCandidate);

    // Medium confidence always lands in needs_review, even with no other reason. Only a row whose
    // confidence is neither low, excluded nor medium and that gathered no reason becomes
    // order_now. Example: a high-confidence row whose only finding is a 12000 amount against 10000
    // goes to needs_review.
    if (order.confidence == Confidence::medium) {
      reasons.emplace_back(kMediumConfidence);
      row.group = WeeklyCockpitGroup::needs_review;
    } else if (reasons.empty()) {
      reasons.emplace_back(kAllConfirmed);
      row.group = WeeklyCockpitGroup::order_now;
    } else {
      row.group = WeeklyCockpitGroup::needs_review;
    }
    // Every row that was not set aside starts out pending a decision.
    row.decision.status = WeeklyCockpitDecisionStatus::pending;
  }
  row.order = std::move(order);
  return row;
}

CondensedForecastReview condense_forecast_review(const forecast_review::ForecastReviewResponse& review) {
  using forecast_review::ForecastReviewState;
  using forecast_review::ForecastReviewStatus;
  CondensedForecastReview out;
  const auto newest = std::find_if(review.periods.begin(), review.periods.end(), [](const auto& period) {
    return period.state == ForecastReviewState::evaluated;
  });
  // Periods are listed newest first, so the first evaluated one is the newest. With none, the
  // summary keeps no period id, all counts at zero and no rows.
  if (newest == review.periods.end()) return out;
  auto& s = out.summary;
  s.evaluated_period_id = newest->snapshot_id;
  for (const auto& row : newest->rows) {
    switch (row.status) {
      case ForecastReviewStatus::shortfall_tendency:
        ++s.shortfall_count;
        break;
      case ForecastReviewStatus::appropriate:
        ++s.appropriate_count;
        break;
      case ForecastReviewStatus::excess_tendency:
        ++s.excess_count;
        break;
      case ForecastReviewStatus::actual_none:
        ++s.actual_none_count;
        break;
      // These statuses go into no count, so the four counts can sum to less than the number of
      // rows.
      case ForecastReviewStatus::not_evaluable:
      case ForecastReviewStatus::in_progress:
        break;
    }
    // Correction proposals are counted for every row, whatever its status.
    if (row.correction_proposal) ++s.correction_proposal_count;
  }
  out.rows = newest->rows;
  return out;
}

WeeklyCockpitRun build_weekly_cockpit_run(const WeeklyCockpitRunRequest& request,
                                          OrderRecommendationResponse order_response, WeeklyDataQualityReport quality,
                                          const forecast_review::ForecastReviewResponse& review,
                                          ReceiptImportSummary import_summary,
                                          const DrugTextSet& seasonal_codes, const DrugTextSet& previous_keys,
                                          const WeeklyStockSnapshotRef& snapshot, std::string_view app_version,
                                          SystemTime now) {
  WeeklyCockpitRun run;
  // The same timestamp names the run and becomes every row's decision time.
  run.generated_at = format_rfc3339_utc(now);
  run.id = "weekly_cockpit_" + format_id_stamp(now);
  run.app_version = std::string(app_version);

  // The clamped threshold is both used for classifying and recorded in the conditions, so a run
  // shows the threshold it classified with.
  const double threshold = classification_threshold(request.high_cost_order_amount_threshold);
  run.rows.reserve(order_response.rows.size());
  for (auto& order : order_response.rows) {
    run.rows.push_back(classify_row(std::move(order), seasonal_codes, previous_keys, run.generated_at, threshold));
  }
  run.summary = count_weekly_rows(run.rows);

  const auto& prediction = request.prediction;
  run.conditions = WeeklyCockpitConditions{
      .prediction_start_date = prediction.prediction_start_date,
      .prediction_end_date = prediction.prediction_end_date,
      .early_window_days = prediction.early_window_days,
      .late_window_days = prediction.late_window_days,
      .history_months = prediction.history_months,
      .high_cost_order_amount_threshold = threshold,
      .stock_snapshot_id = snapshot.id,
      .stock_snapshot_imported_at = snapshot.imported_at,
      .stock_snapshot_as_of_date = snapshot.as_of_date,
  };

  auto condensed = condense_forecast_review(review);
  run.forecast_review = std::move(condensed.summary);
  run.forecast_review_rows = std::move(condensed.rows);
  run.import_summary = std::move(import_summary);
  run.data_quality = std::move(quality);
  return run;
}

WeeklyCockpitRun build_weekly_cockpit_run(const WeeklyCockpitRunRequest& request,
                                          OrderRecommendationResponse order_response, WeeklyDataQualityReport quality,
                                          const forecast_review::ForecastReviewResponse& review,
                                          ReceiptImportSummary import_summary,
                                          const DrugTextSet& seasonal_codes, const DrugTextSet& previous_keys,
                                          const WeeklyStockSnapshotRef& snapshot, std::string_view app_version) {
  // Builds the run with the current UTC time taken from now_utc.
  return build_weekly_cockpit_run(request, std::move(order_response), std::move(quality), review,
                                  std::move(import_summary), seasonal_codes, previous_keys, snapshot, app_version,
                                  now_utc());
}

}  // namespace tavrel
