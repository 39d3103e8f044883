/*
 * Stores and reads approved forecast corrections in a single file beside the prediction snapshots,
 * with all failures reported under one message. The path comes from the snapshot folder, and the
 * read, write, clear and lock calls hand the file work to the shared correction-file helpers.
 * approved_correction_multipliers turns the stored records into the per-drug multipliers used by
 * aggregation.
 */
#include "prediction/forecast_corrections.hpp"

#include "records/correction_file.hpp"
#include "records/error_conversion.hpp"
#include "prediction/snapshot_store.hpp"
#include "platform/files.hpp"
#include "platform/json_stream.hpp"

namespace tavrel::forecast_review {

namespace fs = std::filesystem;

namespace {

// Every store failure carries this one message, whatever step failed.
constexpr std::string_view kStoreFailed = "学習補正データを読み書きできませんでした。";

}  // namespace

// Fails only if the snapshot folder cannot be resolved.
Result<fs::path> forecast_corrections_path() {
  auto dir = TRY(inventory_prediction_snapshot_dir());
  return dir / kForecastCorrectionsFileName;
}

Result<std::vector<ForecastCorrection>> read_corrections(const fs::path& path) {
  return read_correction_file<ForecastCorrection>(path, kStoreFailed);
}

Result<void> write_corrections(const fs::path& path, const std::vector<ForecastCorrection>& corrections) {
  return write_correction_file(path, corrections, kStoreFailed);
}

Result<void> clear_corrections(const fs::path& path) { return clear_correction_file(path, kStoreFailed); }

Result<StoreLock> lock_corrections(const fs::path& path) { return lock_correction_file(path, kStoreFailed); }

Result<ApprovedMultipliers> approved_correction_multipliers(bool use_approved_corrections,
                                                                   const fs::path& path) {
  ApprovedMultipliers multipliers;
  // When corrections are off, the result is empty and the file is never read, so a broken file
  // cannot fail the prediction.
  if (!use_approved_corrections) return multipliers;
  const auto corrections = TRY(read_corrections(path));
  for (const auto& c : corrections) multipliers.insert_or_assign(c.drug_code, c.safety_factor_multiplier);
  return multipliers;
}

// Resolves the path first, so a folder error is returned before any deletion is attempted.
Result<void> clear_forecast_corrections_command() {
  auto path = TRY(forecast_corrections_path());
  return clear_corrections(path);
}

}  // namespace tavrel::forecast_review
