// The application data folder and the names the areas keep inside it.
#pragma once

#include <filesystem>

#include "app_version.hpp"
#include "records/errors.hpp"
#include "platform/files.hpp"

namespace tavrel {

// The per-user folder of the application (not created here), or
// "OUTPUT_WRITE_FAILED" when the platform cannot tell where it is.
Result<std::filesystem::path> app_data_dir();

// The folder of the prediction snapshots, which also holds the two files of
// the pharmacist's approved corrections.
inline constexpr std::string_view kPredictionSnapshotFolder = "inventory_predictions";
inline constexpr std::string_view kForecastCorrectionsFileName = "forecast_corrections.json";
inline constexpr std::string_view kSeasonalCorrectionsFileName = "seasonal_corrections.json";

// The folder inventory_predictions of the application data folder; nothing
// is created.
Result<std::filesystem::path> inventory_prediction_snapshot_dir();

// Pretty JSON of a stored record, written whole through a temporary file,
// readable by the user alone. A record that cannot be written as JSON
// answers "invalid argument".
template <class T>
IoResult<void> write_json_file_atomic(const std::filesystem::path& path, const T& value) {
  auto text = to_json_text(value, JsonStyle::pretty);
  if (!text) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return write_file_atomic(path, *text, FileAccess::owner_only);
}

}  // namespace tavrel
