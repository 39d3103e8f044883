// The approved seasonal corrections: the drugs whose seasonal estimate the
// pharmacist allows predictions to use, kept in seasonal_corrections.json
// beside the prediction snapshots. Only the approval is stored; the figures
// are recomputed from the stored events whenever they are needed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "records/approved_corrections.hpp"
#include "records/inventory_errors.hpp"
#include "seasonality/seasonality.hpp"
#include "platform/json.hpp"

namespace tavrel::seasonality {

struct SeasonalCorrection {
  std::string drug_code;
  std::string approved_at;

  bool operator==(const SeasonalCorrection&) const = default;
};
template <class V>
void visit_json_fields(V& v, SeasonalCorrection& c) {
  v.required("drugCode", c.drug_code);
  v.required("approvedAt", c.approved_at);
}

struct ApproveSeasonalCorrectionRequest {
  std::string drug_code;
  std::optional<std::string> prediction_start_date;
};

// The file in the folder inventory_predictions; nothing is created.
Result<std::filesystem::path> seasonal_corrections_path();

// A missing file holds none; every failure is the store's one error.
Result<std::vector<SeasonalCorrection>> read_corrections(const std::filesystem::path& path);
// Writes the list whole through a temporary file whose name does not end in
// ".json" (every ".json" of the folder is a snapshot).
Result<void> write_corrections(const std::filesystem::path& path,
                                        const std::vector<SeasonalCorrection>& corrections);
// A missing file is success.
Result<void> clear_corrections(const std::filesystem::path& path);

// The analysis of every saved claims dataset's events for an optional target
// date (blank: today in UTC).
Result<SeasonalityAnalysisResponse> get_seasonality_analysis(std::optional<std::string> prediction_start_date);
// The same over the saved datasets' events gathered by the caller (every
// dataset's, oldest dataset first).
Result<SeasonalityAnalysisResponse> get_seasonality_analysis_over(
    const StoredEventLists& events, const std::optional<std::string>& prediction_start_date);
// The same over the datasets' shares (seasonality_shares.hpp), in the same
// order.
Result<SeasonalityAnalysisResponse> get_seasonality_analysis_of_shares(
    std::span<const SeasonalityShare* const> shares, const std::optional<std::string>& prediction_start_date);
// The same for a target date already read (seasonal_target_start); the
// shares need only hold the target's months (analysis_months).
Result<SeasonalityAnalysisResponse> get_seasonality_analysis_of_shares(std::span<const SeasonalityShare* const> shares,
                                                                      Date target);
Result<std::vector<SeasonalCorrection>> approve_seasonal_correction(ApproveSeasonalCorrectionRequest request);
Result<void> delete_seasonal_correction(std::string drug_code);

// The approved seasonal demand over a prediction's ordering period, given as
// the texts the pharmacist entered (each read as the analysis reads its
// target date: untrimmed, blank for today); empty without looking at
// anything when the prediction does not use it. `saved_events`, when given,
// are every saved claims dataset's events as the caller read them (oldest
// dataset first); else the datasets are read here.
Result<ApprovedSeasonalDemands> approved_seasonal_demands_for_prediction(
    bool use_approved_seasonal_corrections, const std::string& period_start, const std::string& period_end,
    const StoredEventLists* saved_events = nullptr);

}  // namespace tavrel::seasonality

namespace tavrel {
template <>
Result<seasonality::ApproveSeasonalCorrectionRequest> read_json<seasonality::ApproveSeasonalCorrectionRequest>(
    const Json& j);
}  // namespace tavrel
