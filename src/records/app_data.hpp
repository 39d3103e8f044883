// The application data folder and the names the areas keep inside it.
#pragma once

#include <filesystem>

#include "app_version.hpp"
#include "records/errors.hpp"
#include "platform/data_dir.hpp"
#include "platform/files.hpp"

namespace tavrel {

// The per-user folder of the application (not created here), or
// "OUTPUT_WRITE_FAILED" when the platform cannot tell where it is. A folder
// there that another user owns or may open is refused ("PERMISSION_DENIED"):
// patient-derived data and the secret key are never kept where another user
// could plant files or hold the folder's lock. One of the user's own that
// others may open is closed to them first.
Result<std::filesystem::path> app_data_dir();

// The refusal of the data folder `dir`, which is `access`.
Error data_dir_refused(const std::filesystem::path& dir, DataDirAccess access);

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
