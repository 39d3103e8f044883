// The user's settings, kept in settings.json of the application data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/errors.hpp"

namespace tavrel {

struct AppSettings {
  bool csv_with_bom = true;
  bool include_quantity_stats_by_default = false;
  std::uint8_t decimal_places = 2;
  bool confirm_overwrite = true;
  bool check_updates_on_startup = false;
  bool save_history = true;
  bool include_input_file_names_in_report = true;
  std::optional<std::string> drug_master_path;
  std::optional<std::string> drug_master_imported_at;
  std::optional<std::string> adopted_medicine_upload_url;
  std::optional<std::string> dead_stock_candidate_upload_url;

  bool operator==(const AppSettings&) const = default;
};
void write_json(JsonWriter& w, const AppSettings& s);
template <>
Result<AppSettings> read_json<AppSettings>(const Json& j);

Result<AppSettings> get_settings();
Result<AppSettings> update_settings(AppSettings settings);

// For computing commands: the stored settings, or the defaults when they
// cannot be read for any reason.
AppSettings settings_or_default();

}  // namespace tavrel
