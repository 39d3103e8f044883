// Small builders for the prediction engine's tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "claims/extractor.hpp"
#include "claims/inventory_event.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/prediction_settings.hpp"

namespace tavrel::testing {

inline Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// A dated event of one drug line; flags are set by the caller.
inline InventoryEvent drug_line(std::string episode, std::string drug, std::optional<std::int64_t> days,
                                std::optional<Date> date = ymd(2026, 4, 1), std::string patient = "P") {
  InventoryEvent e;
  e.patient_key = std::move(patient);
  e.episode_key = std::move(episode);
  e.drug_code = std::move(drug);
  e.days_supply = days;
  e.dispensing_date = date;
  e.dispensed_quantity = 10.0;
  return e;
}

inline InventoryEvent internal(InventoryEvent e) {
  e.is_internal_medicine = true;
  return e;
}
inline InventoryEvent chronic(InventoryEvent e) {
  e.is_internal_medicine = true;
  e.is_chronic_candidate = true;
  return e;
}
inline InventoryEvent topical(InventoryEvent e) {
  e.is_topical = true;
  return e;
}
inline InventoryEvent prn(InventoryEvent e) {
  e.is_prn_candidate = true;
  return e;
}

// A request with the usual factors, everything included, no adjustment.
inline InventoryPredictionRequest base_request() {
  InventoryPredictionRequest r;
  r.prediction_start_date = "2026-05-10";
  r.prediction_end_date = "2026-05-16";
  r.history_months = 1;
  r.include_prn = true;
  r.include_topical_only = true;
  r.include_acute = true;
  r.safety_factors = {1.1, 1.25, 1.5};
  r.business_days = {true, true, true, true, true, true, false};
  return r;
}

// The settings of a request that checks.
inline PredictionSettings settings_of(const InventoryPredictionRequest& request) {
  return prediction_settings(request).value();
}

// A request run as a command runs it: refused when it does not check, else
// over the saved events and the extraction of the selected files.
inline PredictionRun run_request_over(const InventoryPredictionRequest& request,
                                      const std::optional<DrugMaster>& master, std::span<const std::uint8_t> key,
                                      SavedEvents saved, const std::string& app_version,
                                      const ApprovedMultipliers& multipliers, const ApprovedSeasonalDemands& seasonal,
                                      ExtractionResult extraction) {
  auto settings = prediction_settings(request);
  if (!settings) return refused_prediction(settings.error());
  const PredictionInputs inputs{.input_file_count = request.file_paths.size(),
                                .has_drug_master = master.has_value(),
                                .secret_key = key,
                                .app_version = app_version,
                                .approved_multipliers = multipliers,
                                .approved_seasonal_demands = seasonal};
  return build_prediction_response(*settings, inputs, std::move(saved), std::move(extraction));
}

// The same over stored events, the request's claims files read now (and not
// read at all when the request does not check).
inline PredictionRun run_request(const InventoryPredictionRequest& request, const std::optional<DrugMaster>& master,
                                 std::span<const std::uint8_t> key, const std::vector<StoredInventoryEvent>& stored,
                                 const std::string& app_version, const ApprovedMultipliers& multipliers,
                                 const ApprovedSeasonalDemands& seasonal) {
  if (!prediction_settings(request)) {
    return run_request_over(request, master, key, SavedEvents(), app_version, multipliers, seasonal, {});
  }
  const StoredEventRefs refs = refs_of(stored);
  return run_request_over(request, master, key, SavedEvents(refs), app_version,
                          multipliers, seasonal, extract_events(request.file_paths, master, key));
}

}  // namespace tavrel::testing
