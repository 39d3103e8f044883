// One prediction run from its inputs to its answer: claims files and stored
// events become de-duplicated, annotated events of the history range, each
// is predicted, and the predictions become one row per drug. Pure apart from
// reading the claims files and the clock: the caller reads the stores and
// saves the results.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/approved_corrections.hpp"
#include "claims/extractor.hpp"
#include "records/inventory_errors.hpp"
#include "prediction/prediction_records.hpp"
#include "prediction/processed_events.hpp"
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

// Never fails as a whole: a request that does not validate gives a failure
// answer with its one error; a claims file that cannot be used adds an error
// and the run goes on with the rest.
PredictionRun build_prediction_response_with_events_scoped(const InventoryPredictionRequest& request,
                                                           const std::optional<DrugMaster>& drug_master,
                                                           std::span<const std::uint8_t> secret_key,
                                                           const std::vector<StoredInventoryEvent>& stored_events,
                                                           const std::string& app_version,
                                                           const ApprovedMultipliers& approved_multipliers,
                                                           const ApprovedSeasonalDemands& approved_seasonal_demands);

// The same with the request's claims files extracted already (what
// extract_events answers for its file paths), for a caller that reads them
// beside other work, and with the stored events where they lie; the
// extraction is left unused when the request does not validate.
PredictionRun build_prediction_response_with_extraction(const InventoryPredictionRequest& request,
                                                        const std::optional<DrugMaster>& drug_master,
                                                        std::span<const std::uint8_t> secret_key,
                                                        std::span<const StoredInventoryEvent* const> stored_events,
                                                        const std::string& app_version,
                                                        const ApprovedMultipliers& approved_multipliers,
                                                        const ApprovedSeasonalDemands& approved_seasonal_demands,
                                                        ExtractionResult extraction);

// The same with the stored events as columns (stored_event_columns.hpp),
// each row's event given whole by `row_event` when the history range keeps
// it: the answer and the processed events are those of the stored events
// the rows stand for.
using StoredRowEvent = std::function<const StoredInventoryEvent&(std::size_t row)>;
PredictionRun build_prediction_response_over_columns(const InventoryPredictionRequest& request,
                                                     const std::optional<DrugMaster>& drug_master,
                                                     std::span<const std::uint8_t> secret_key,
                                                     const StoredEventColumns& stored, const StoredRowEvent& row_event,
                                                     const std::string& app_version,
                                                     const ApprovedMultipliers& approved_multipliers,
                                                     const ApprovedSeasonalDemands& approved_seasonal_demands,
                                                     ExtractionResult extraction);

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
