// What every prediction gathers from the user's files before it computes:
// the drug master (the request's, else the settings'), the secret key, the
// reusable stored events and the pharmacist's approved corrections. The
// prediction command, its export and the order recommendation share them.
#pragma once

#include <optional>
#include <string>

#include "records/errors.hpp"
#include "records/approved_corrections.hpp"
#include "records/inventory_errors.hpp"
#include "claims/patient_key.hpp"
#include "prediction/prediction_pipeline.hpp"
#include "prediction/prediction_records.hpp"
#include "seasonality/seasonality.hpp"
#include "claims/claims_intake.hpp"
#include "claims/drug_master.hpp"

namespace tavrel {

// A master that could not be loaded: the run goes on without one, and its
// error joins the run's errors after the computation's own.
using PredictionDrugMaster = ClaimsDrugMaster;

// Settings that cannot be read count as the defaults, without a message.
PredictionDrugMaster load_prediction_drug_master(const InventoryPredictionRequest& request);

// The installation's key; a failure is the command's answer.
Result<SecretKey> prediction_secret_key();

struct ApprovedCorrections {
  ApprovedMultipliers multipliers;
  ApprovedSeasonalDemands seasonal_demands;
};

// The approved safety-factor multipliers and the approved seasonal demand
// for the request's period, each only when the request uses them.
// `saved_events`: every saved dataset's events when the caller holds them.
Result<ApprovedCorrections> load_approved_corrections_for(
    const InventoryPredictionRequest& request, const StoredEventLists* saved_events = nullptr);

// A prediction computed in memory from the request as it stands: no pharmacy
// check, no inspection against the saved datasets, nothing stored. Fails only
// when an input cannot be prepared; the drug master's failure is left to the
// caller, which adds it where its answer needs it.
struct InMemoryPrediction {
  PredictionRun run;
  PredictionDrugMaster drug_master;
};
Result<InMemoryPrediction> predict_in_memory(const InventoryPredictionRequest& request);

}  // namespace tavrel
