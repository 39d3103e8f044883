// The weekly update: one call that checks the saved data, predicts the
// ordering period, turns the prediction into whole-package orders, reviews
// earlier forecasts and seasonality, and saves the classified result as a new
// weekly run. Every input is read again from the stores on each call.
#pragma once

#include "records/errors.hpp"
#include "weekly/weekly_records.hpp"

namespace tavrel {

// Command. Answers the run exactly as saved. Nothing is written before the
// prediction; after it, the prediction's snapshot and dataset stay even when
// a later step fails, and then no run is written.
Result<WeeklyCockpitRun> run_weekly_cockpit(WeeklyCockpitRunRequest request);

}  // namespace tavrel
