// Saved column mappings: a confirmed column choice remembered for one header
// layout, one pretty JSON file each in the folder stock_column_mappings.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "stock_import/column_inference.hpp"

namespace tavrel::stock_import {

inline constexpr std::string_view kStockMappingFolder = "stock_column_mappings";
inline constexpr std::string_view kStockMappingIdPrefix = "stock_mapping_";

struct SavedStockColumnMapping {
  std::string mapping_id;
  std::string display_name;
  std::string created_at;
  std::string updated_at;
  std::string header_signature;
  StockColumnMapping column_mapping;
  std::optional<std::string> source_app_hint;
  std::optional<std::string> last_used_at;

  bool operator==(const SavedStockColumnMapping&) const = default;
};
template <class V>
void visit_json_fields(V& v, SavedStockColumnMapping& m) {
  v.required("mappingId", m.mapping_id);
  v.required("displayName", m.display_name);
  v.required("createdAt", m.created_at);
  v.required("updatedAt", m.updated_at);
  v.required("headerSignature", m.header_signature);
  v.required("columnMapping", m.column_mapping);
  v.optional("sourceAppHint", m.source_app_hint);
  v.optional("lastUsedAt", m.last_used_at);
}

struct StockColumnMappingSaveRequest {
  std::string display_name;
  std::string header_signature;
  StockColumnMapping column_mapping;
  std::optional<std::string> source_app_hint;
};
}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockColumnMappingSaveRequest> read_json<stock_import::StockColumnMappingSaveRequest>(const Json& j);
}  // namespace tavrel

namespace tavrel::stock_import {

Result<std::filesystem::path> mapping_path(const std::filesystem::path& folder, std::string_view id);
// The display name as stored: trimmed, at most 80 code points, a default when blank.
std::string mapping_display_name(std::string_view requested);
Result<SavedStockColumnMapping> save_column_mapping(const std::filesystem::path& folder,
                                                    StockColumnMappingSaveRequest request);
// Newest updatedAt first; files that cannot be parsed are left out.
Result<std::vector<SavedStockColumnMapping>> list_column_mappings(const std::filesystem::path& folder);
Result<std::optional<SavedStockColumnMapping>> find_mapping_by_signature(
    const std::filesystem::path& folder, std::string_view header_signature);
// Marks the mapping as used now; a missing file is left alone.
Result<void> touch_mapping(const std::filesystem::path& folder, std::string_view id);

// Commands.
Result<SavedStockColumnMapping> save_stock_column_mapping_command(StockColumnMappingSaveRequest request);
Result<std::vector<SavedStockColumnMapping>> list_stock_column_mappings_command();

}  // namespace tavrel::stock_import
