// One prediction run from its inputs to its answer: the saved events and the
// selected claims files' extraction become de-duplicated, annotated events of
// the history range, each is predicted, and the predictions become one row
// per drug. Pure apart from the clock: the caller checks the request, reads
// the files and the stores and saves the results.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/approved_corrections.hpp"
#include "claims/extractor.hpp"
#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/prediction_settings.hpp"
#include "prediction/processed_events.hpp"
#include "prediction/saved_events.hpp"
#include "claims/stored_event.hpp"
#include "prediction/stored_event_columns.hpp"
#include "claims/drug_master.hpp"

namespace tavrel {

struct HistoryRange {
  Date first_day;
  Date last_day;

  bool operator==(const HistoryRange&) const = default;
};

// From the first day of the month `history_months` months before the start's
// month to the last day of the month before the end's month.
HistoryRange history_range_for(Date period_start, Date period_end, unsigned history_months);

struct PredictionRun {
  InventoryPredictionResponse response;
  // The de-duplicated events of the history range, which a snapshot stores.
  ProcessedEvents processed_events;
};

// What a run takes besides its settings and its events.
struct PredictionInputs {
  std::uint64_t input_file_count = 0;  // the claims files selected for the run
  bool has_drug_master = false;
  std::span<const std::uint8_t> secret_key;
  std::string_view app_version;
  const ApprovedMultipliers& approved_multipliers;
  const ApprovedSeasonalDemands& approved_seasonal_demands;
};

// The answer to a request that does not check: a failure with its one error.
PredictionRun refused_prediction(const PredictionRefusal& refusal);

// The run of checked settings over the saved events (taken up by the run)
// and the selected claims files' extraction (what extract_events answers for
// them). Never fails as a whole: a claims file that could not be used has
// added its error to the extraction, and the run goes on with the rest.
PredictionRun build_prediction_response(const PredictionSettings& settings, const PredictionInputs& inputs,
                                        SavedEvents saved, ExtractionResult extraction);

struct StoredEventExtraction {
  std::vector<StoredInventoryEvent> events;
  std::vector<InventoryWarning> warnings;
  std::vector<Error> errors;
  std::uint64_t processed_file_count = 0;
  std::uint64_t total_record_count = 0;
};

// Claims files straight into stored events, keyed for storage; neither
// de-duplicated nor filtered.
StoredEventExtraction extract_stored_inventory_events(const std::vector<std::string>& paths,
                                                      const std::optional<DrugMaster>& drug_master,
                                                      std::span<const std::uint8_t> secret_key);
// The same of files already read.
StoredEventExtraction extract_stored_inventory_events(std::span<const ClaimsText* const> files,
                                                      const std::optional<DrugMaster>& drug_master,
                                                      std::span<const std::uint8_t> secret_key);

}  // namespace tavrel
