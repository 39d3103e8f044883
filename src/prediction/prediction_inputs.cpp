/*
 * Gathers what a prediction needs and runs one entirely in memory. `predict_in_memory` loads the
 * drug master, the secret key, the reusable stored events and the approved corrections in that
 * order, and returns the first failure among the last three. It then times a computing stage: the
 * settings are checked there, and a refusal becomes the run's answer rather than a failure of the
 * call. Inside that stage the claims files are extracted under a stage of their own, and
 * `build_prediction_response` turns the settings, inputs, reusable events and extraction into the
 * run. The drug master goes back beside the run, so its error can be added by the caller.
 */
#include "prediction/prediction_inputs.hpp"

#include "platform/dates.hpp"
#include "platform/text.hpp"
#include "records/app_data.hpp"
#include "records/settings.hpp"
#include "records/error_conversion.hpp"
#include "prediction/forecast_corrections.hpp"
#include "prediction/prediction_settings.hpp"
#include "prediction/prediction_stage_times.hpp"
#include "prediction/reusable_events.hpp"
#include "seasonality/seasonal_corrections.hpp"

namespace tavrel {

PredictionDrugMaster load_prediction_drug_master(const InventoryPredictionRequest& request) {
  return load_claims_drug_master(request.drug_master_path);
}

Result<SecretKey> prediction_secret_key() {
  return load_or_create_secret_key();
}

Result<ApprovedCorrections> load_approved_corrections_for(const InventoryPredictionRequest& request,
                                                                 const StoredEventLists* saved_events) {
  ApprovedCorrections out;
  // The path is looked up before either flag is consulted, so a failure here ends the call even
  // when neither correction set is used.
  auto path = TRY(forecast_review::forecast_corrections_path());
  // The flag is passed through, so the multiplier loader itself decides what an unused correction
  // set holds.
  auto multipliers = TRY(forecast_review::approved_correction_multipliers(request.use_approved_corrections, path));
  out.multipliers = std::move(multipliers);
  // The seasonal demand reads the period's dates (a blank one as today); one
  // that is no date is answered as the prediction answers it, not as a
  // month of the seasonality analysis.
  const auto unreadable = [](const std::string& text) { return !is_blank(text) && !parse_date(text); };
  // The dates are checked only when seasonal corrections are used, so an unused set never refuses
  // a request over its dates.
  if (request.use_approved_seasonal_corrections &&
      (unreadable(request.prediction_start_date) || unreadable(request.prediction_end_date))) {
    return fail(ErrorCode::parse_failed, kPredictionPeriodMessage);
  }
  // `saved_events` defaults to null, and `predict_in_memory` leaves it so.
  auto seasonal = TRY(seasonality::approved_seasonal_demands_for_prediction(
      request.use_approved_seasonal_corrections, request.prediction_start_date, request.prediction_end_date,
      saved_events));
  out.seasonal_demands = std::move(seasonal);
  return out;
}

Result<InMemoryPrediction> predict_in_memory(const InventoryPredictionRequest& request) {
  InMemoryPrediction out;
  // Loading the master cannot stop the run: whatever it yields, failure included, is kept in the
  // result.
  out.drug_master = load_prediction_drug_master(request);
  auto key = TRY(prediction_secret_key());
  auto reusable = TRY(load_reusable_inventory_events(request));
  auto corrections = TRY(load_approved_corrections_for(request));
  // The lambda runs within this call, so `corrections`, `key` and `reusable` outlive every use the
  // run makes of them.
  out.run = timed(PredictionStage::computing, [&] {
    auto settings = prediction_settings(request);
    if (!settings) return refused_prediction(settings.error());
    auto extraction = timed(PredictionStage::reading_claims, [&] {
      // An absent master does not stop extraction; the files are read without drug texts.
      return extract_events(request.file_paths, out.drug_master.master, key);
    });
    // `PredictionInputs` holds references to the corrections, which stay alive here until the call
    // returns.
    const PredictionInputs inputs{.input_file_count = request.file_paths.size(),
                                  .has_drug_master = out.drug_master.master.has_value(),
                                  .secret_key = key,
                                  .app_version = kAppVersion,
                                  .approved_multipliers = corrections.multipliers,
                                  .approved_seasonal_demands = corrections.seasonal_demands};
    const StoredEventRefs refs = refs_of(reusable);
    return build_prediction_response(*settings, inputs, SavedEvents(refs), std::move(extraction));
  });
  return out;
}

}  // namespace tavrel
