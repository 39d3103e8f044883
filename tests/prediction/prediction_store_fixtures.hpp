// Small prediction runs and snapshots for the store, export and reset tests.
#pragma once

#include <sys/resource.h>

#include <csignal>

#include <string>
#include <vector>

#include "prediction/prediction_records.hpp"
#include "prediction/snapshot_records.hpp"
#include "claims/stored_event.hpp"

namespace tavrel::testing {

// One export row for the given drug code with fixed field values. Its generated_at is the exact
// time the save test expects a snapshot to take from its rows.
inline InventoryPredictionRow prediction_row(std::string drug_code, double demand = 12.5) {
  InventoryPredictionRow r;
  r.drug_code = std::move(drug_code);
  r.yj_codes = {"1149019F1ZZZ"};
  r.drug_name = "ロキソ錠60mg";
  r.unit = "錠";
  r.predicted_demand_quantity = demand;
  r.minimum_stock_quantity = 14;
  r.confidence = Confidence::medium;
  r.predicted_patient_count = 2;
  r.predicted_episode_count = 3;
  r.prediction_method = PredictionMethod::hybrid_max;
  r.inherited_days_supply = 14;
  r.recent_usage_buffer_quantity = 0.25;
  r.minimum_stock_basis = MinimumStockBasis::regular_episode_inheritance;
  r.main_reason = "定期処方の継続";
  r.warning = "";
  r.generated_at = "2026-05-01T09:00:00.123+00:00";
  r.app_version = "1.2.3";
  return r;
}

// Every key is built from the given key with a fixed prefix (for "b" the identity key is "i-b").
// The content key equals the dedup key, so from_event keeps the event.
inline StoredInventoryEvent stored_event(std::string key) {
  StoredInventoryEvent e;
  e.stored_patient_key = "p-" + key;
  e.stored_episode_key = "e-" + key;
  e.event_dedup_key = "d-" + key;
  e.event_identity_key = "i-" + key;
  e.event_content_key = "d-" + key;
  e.dispensing_date = Date{std::chrono::year{2026} / 4 / 2};
  e.receipt_month = "202604";
  e.drug_code = "620000001";
  e.yj_codes = {"1149019F1ZZZ"};
  e.drug_name = "ロキソ錠60mg";
  e.unit = "錠";
  e.dispensed_quantity = 28.0;
  e.days_supply = 14;
  e.usage_type = "scheduled";
  e.dosage_form = "internal_or_other";
  e.is_internal_medicine = true;
  e.is_chronic_candidate = true;
  return e;
}

// A one-week request with history, business-day adjustment and as-needed medicines on. The
// business-day flags hold seven entries, the last one off.
inline InventoryPredictionRequest prediction_request() {
  InventoryPredictionRequest q;
  q.prediction_start_date = "2026-05-01";
  q.prediction_end_date = "2026-05-07";
  q.history_months = 3;
  q.business_day_adjustment = true;
  q.include_prn = true;
  q.business_days = BusinessDaysConfig{true, true, true, true, true, true, false};
  q.safety_factors = SafetyFactors{1.0, 1.25, 1.5};
  return q;
}

// Most summary counts are fixed, but the exported drug count follows the rows given and the
// warning count follows the one warning added, so the summary stays consistent with the response.
inline InventoryPredictionResponse prediction_response(std::vector<InventoryPredictionRow> rows) {
  InventoryPredictionResponse r;
  r.success = true;
  r.rows = std::move(rows);
  r.summary.input_file_count = 2;
  r.summary.processed_file_count = 2;
  r.summary.total_record_count = 40;
  r.summary.extracted_event_count = 9;
  r.summary.predicted_event_count = 5;
  r.summary.exported_drug_count = r.rows.size();
  r.summary.prediction_start_date = "2026-05-01";
  r.summary.prediction_end_date = "2026-05-07";
  r.summary.history_months = 3;
  r.summary.suggested_early_window_days = 2;
  r.warnings = {InventoryWarning{InventoryWarningCode::inventory_unknown_date, "日付不明", "a.cyo", 2}};
  r.summary.warning_count = r.warnings.size();
  return r;
}

// A snapshot as the store would write it, with the given id and time.
inline InventoryPredictionSnapshot prediction_snapshot(std::string id, std::string generated_at,
                                                       std::size_t event_count = 1) {
  // Matches the shape save produces: the summary comes from a response over the same row, and the
  // warnings equal that response's single warning. Events are keyed "0", "1" and so on, and the
  // processed count and reusability follow event_count, so passing 0 gives a result-only snapshot.
  InventoryPredictionSnapshot s;
  s.id = std::move(id);
  s.generated_at = std::move(generated_at);
  s.prediction_start_date = "2026-05-01";
  s.prediction_end_date = "2026-05-07";
  s.history_months = 3;
  s.input_file_count = 2;
  s.processed_file_count = 2;
  s.exported_drug_count = 1;
  s.warning_count = 1;
  s.app_version = "1.2.3";
  s.rows = {prediction_row("620000001")};
  s.summary = prediction_response(s.rows).summary;
  s.warnings = prediction_response({}).warnings;
  s.errors = {Error{ErrorCode::read_failed, "読めません", std::nullopt}};
  s.include_acute = true;
  s.safety_factors = SafetyFactors{1.0, 1.25, 1.5};
  for (std::size_t i = 0; i < event_count; ++i) s.processed_events.push_back(stored_event(std::to_string(i)));
  s.processed_event_count = s.processed_events.size();
  s.reusable_for_prediction = event_count > 0;
  return s;
}

// Lowers the largest file size this process may write, so that a write
// fails part way through; restored on destruction.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that writing past the limit makes the write fail instead of ending the
  // process. Only the soft limit is lowered, so the saved limit can be restored.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Puts back the saved file-size limit first, then the previous SIGXFSZ handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  // Limits as they were before construction, used by the destructor.
  rlimit saved_{};
  // Handler for SIGXFSZ before construction, reinstalled by the destructor.
  void (*old_handler_)(int) = nullptr;
};

}  // namespace tavrel::testing
