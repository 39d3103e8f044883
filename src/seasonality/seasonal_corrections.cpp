/*
 * Keeps the list of drugs whose seasonal correction is approved, and computes seasonality analyses
 * and prorated approved demand from the saved claims datasets' events. Each public entry first
 * reads the target date through seasonal_target_start. It then gathers events from every saved
 * dataset, or takes event lists or shares from the caller, and loads the approved codes that mark
 * the profiles. Approving and deleting take the correction file's lock before reading the list, so
 * the read, change and whole rewrite happen under that lock. Only drug codes and approval times
 * are stored; demand figures come from a fresh analysis each time.
 */
#include "seasonality/seasonal_corrections.hpp"

#include <algorithm>
#include <iterator>

#include "records/app_data.hpp"
#include "records/correction_file.hpp"
#include "records/error_conversion.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"
#include "platform/text.hpp"
#include "claims/dataset_storage.hpp"

namespace tavrel::seasonality {

namespace fs = std::filesystem;

namespace {

// Every read, write and lock failure of the correction file reports this one message.
constexpr std::string_view kStoreFailed = "季節性補正データを読み書きできませんでした。";

// Every stored event of every saved claims dataset, oldest dataset first.
Result<std::vector<StoredInventoryEvent>> all_saved_events() {
  auto dir = TRY(app_data_dir());
  auto datasets = TRY(load_all_receipt_datasets(dir / kReceiptDatasetFolder));
  // The total is counted first so the vector reserves once. The datasets are local, so their
  // events are moved in, not copied, keeping dataset order and each dataset's event order.
  std::size_t total = 0;
  for (const auto& d : datasets) total += d.inventory_events.size();
  std::vector<StoredInventoryEvent> events;
  events.reserve(total);
  for (auto& d : datasets) {
    std::move(d.inventory_events.begin(), d.inventory_events.end(), std::back_inserter(events));
  }
  return events;
}

Result<std::vector<SeasonalCorrection>> stored_corrections() {
  auto path = TRY(seasonal_corrections_path());
  return read_corrections(path);
}

Result<StoreLock> lock_stored_corrections() {
  auto path = TRY(seasonal_corrections_path());
  return lock_correction_file(path, kStoreFailed);
}

Result<void> store_corrections(const std::vector<SeasonalCorrection>& corrections) {
  auto path = TRY(seasonal_corrections_path());
  return write_corrections(path, corrections);
}

// The codes of every stored correction. A missing file gives none, so nothing counts as approved.
Result<ApprovedDrugCodes> approved_drug_codes() {
  auto corrections = TRY(stored_corrections());
  ApprovedDrugCodes codes;
  for (auto& c : corrections) codes.insert(std::move(c.drug_code));
  return codes;
}

}  // namespace

Result<fs::path> seasonal_corrections_path() {
  auto dir = TRY(inventory_prediction_snapshot_dir());
  return dir / kSeasonalCorrectionsFileName;
}

Result<std::vector<SeasonalCorrection>> read_corrections(const fs::path& path) {
  return read_correction_file<SeasonalCorrection>(path, kStoreFailed);
}

Result<void> write_corrections(const fs::path& path, const std::vector<SeasonalCorrection>& corrections) {
  return write_correction_file(path, corrections, kStoreFailed);
}

Result<void> clear_corrections(const fs::path& path) { return clear_correction_file(path, kStoreFailed); }

// The target date is checked before any dataset is loaded, so a bad date fails without reading the
// store.
Result<SeasonalityAnalysisResponse> get_seasonality_analysis(std::optional<std::string> prediction_start_date) {
  auto target = TRY(seasonal_target_start(prediction_start_date));
  auto events = TRY(all_saved_events());
  auto approved = TRY(approved_drug_codes());
  return analyze_seasonality(events, target, approved);
}

Result<SeasonalityAnalysisResponse> get_seasonality_analysis_over(
    const StoredEventLists& events, const std::optional<std::string>& prediction_start_date) {
  auto target = TRY(seasonal_target_start(prediction_start_date));
  auto approved = TRY(approved_drug_codes());
  // The caller's lists must be in the same oldest-first order all_saved_events gives. Event
  // positions decide which name, unit and category a profile takes.
  return SeasonalityIndex(events).analyze(target, approved);
}

Result<SeasonalityAnalysisResponse> get_seasonality_analysis_of_shares(
    std::span<const SeasonalityShare* const> shares, const std::optional<std::string>& prediction_start_date) {
  auto target = TRY(seasonal_target_start(prediction_start_date));
  return get_seasonality_analysis_of_shares(shares, target);
}

Result<SeasonalityAnalysisResponse> get_seasonality_analysis_of_shares(std::span<const SeasonalityShare* const> shares,
                                                                      Date target) {
  auto approved = TRY(approved_drug_codes());
  // analysis_months restricts the index to share groups in the target's months. Month coverage
  // still takes every month each share lists.
  return SeasonalityIndex(shares, analysis_months(target)).analyze(target, approved);
}

// The approval is checked against a fresh analysis. The drug must appear with high seasonality and
// a positive seasonal demand. Any earlier entry for the code is then replaced by one stamped now,
// and the list is sorted by code. For example, approving A again over [A, B] gives [A(new time),
// B].
Result<std::vector<SeasonalCorrection>> approve_seasonal_correction(ApproveSeasonalCorrectionRequest request) {
  if (is_blank(request.drug_code)) {
    return fail(ErrorCode::parse_failed, "季節補正する医薬品コードを確認してください。");
  }
  auto analysis = TRY(get_seasonality_analysis(request.prediction_start_date));
  const auto profile = std::find_if(analysis.profiles.begin(), analysis.profiles.end(), [&](const auto& p) {
    return p.drug_code == request.drug_code && p.high_seasonality;
  });
  if (profile == analysis.profiles.end()) {
    return fail(ErrorCode::parse_failed, "現在の分析結果では、この薬剤の季節補正を承認できません。");
  }
  // The negated comparison also refuses NaN. A zero demand arises when the month a year back and
  // the last three months all have no quantity, even if the middle months are large.
  if (!(profile->seasonal_demand_quantity > 0.0)) {
    return fail(ErrorCode::parse_failed, "季節補正に使う需要量を確認できません。");
  }
  // The analysis runs before the lock. Only the reload, change and write of the list are
  // serialised.
  auto lock = TRY(lock_stored_corrections());
  auto corrections = TRY(stored_corrections());
  std::erase_if(corrections, [&](const auto& c) { return c.drug_code == request.drug_code; });
  corrections.push_back(SeasonalCorrection{request.drug_code, now_rfc3339()});
  std::stable_sort(corrections.begin(), corrections.end(),
                   [](const auto& a, const auto& b) { return a.drug_code < b.drug_code; });
  TRY(store_corrections(corrections));
  return corrections;
}

// A code not in the list leaves it as it was, but the file is still rewritten and the call
// succeeds.
Result<void> delete_seasonal_correction(std::string drug_code) {
  auto lock = TRY(lock_stored_corrections());
  auto corrections = TRY(stored_corrections());
  std::erase_if(corrections, [&](const auto& c) { return c.drug_code == drug_code; });
  return store_corrections(corrections);
}

Result<ApprovedSeasonalDemands> approved_seasonal_demands_for_prediction(bool use_approved_seasonal_corrections,
                                                                   const std::string& period_start,
                                                                   const std::string& period_end,
                                                                   const StoredEventLists* saved_events) {
  if (!use_approved_seasonal_corrections) return ApprovedSeasonalDemands{};
  auto start = TRY(seasonal_target_start(period_start));
  auto end = TRY(seasonal_target_start(period_end));
  // An end before the start is refused. Equal dates form a one-day period.
  if (days_between(start, end) < 0) {
    return fail(ErrorCode::parse_failed, "発注対象期間の開始日と終了日を確認してください。");
  }
  // Nothing approved gives nothing, whatever the datasets hold: they are
  // read only when some drug is approved.
  auto approved = TRY(approved_drug_codes());
  if (approved.empty()) return ApprovedSeasonalDemands{};
  // Caller-supplied events are used as given. Otherwise every saved dataset is loaded here.
  if (saved_events) return prorated_seasonal_demands(*saved_events, start, end, approved);
  auto events = TRY(all_saved_events());
  return prorated_seasonal_demands(events, start, end, approved);
}

}  // namespace tavrel::seasonality

namespace tavrel {

template <>
Result<seasonality::ApproveSeasonalCorrectionRequest> read_json<seasonality::ApproveSeasonalCorrectionRequest>(
    const Json& j) {
  // drugCode is required and predictionStartDate may be absent.
  ObjectReader r(j, "ApproveSeasonalCorrectionRequest");
  seasonality::ApproveSeasonalCorrectionRequest q;
  r.required("drugCode", q.drug_code);
  r.optional("predictionStartDate", q.prediction_start_date);
  return r.finish(std::move(q));
}

}  // namespace tavrel
