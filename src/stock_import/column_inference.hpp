// Which header of a stock file feeds each of the eleven stock fields: the
// built-in field table, the column choice record and the inference that
// proposes one from header names and sample values.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "stock_import/csv_sniffer.hpp"

namespace tavrel::stock_import {

struct StockFieldSpec {
  std::string_view key;
  std::string_view label;
  std::vector<std::string_view> synonyms;
  std::vector<std::string_view> keywords;
  bool required;
};

// The eleven fields in the order of candidates, warnings and mapping keys.
const std::vector<StockFieldSpec>& stock_field_specs();

struct StockColumnMapping {
  std::optional<std::string> drug_name;
  std::optional<std::string> current_stock_quantity;
  std::optional<std::string> stock_unit;
  std::optional<std::string> yj_code;
  std::optional<std::string> receipt_code;
  std::optional<std::string> dosage_form;
  std::optional<std::string> generic_name;
  std::optional<std::string> stock_value;
  std::optional<std::string> supplier;
  std::optional<std::string> shelf_location;
  std::optional<std::string> last_stock_date;

  bool operator==(const StockColumnMapping&) const = default;
};
void write_json(JsonWriter& w, const StockColumnMapping& m);
}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockColumnMapping> read_json<stock_import::StockColumnMapping>(const Json& j);
}  // namespace tavrel

namespace tavrel::stock_import {

// The field of a mapping named by its JSON key, or null for an unknown key.
std::optional<std::string>* mapping_field(StockColumnMapping& mapping, std::string_view key);
const std::optional<std::string>* mapping_field(const StockColumnMapping& mapping, std::string_view key);
// Sets one field by its JSON key; an unknown key changes nothing.
void apply_mapping(StockColumnMapping& mapping, std::string_view key, std::optional<std::string> header);
// Labels of the required fields left null or empty, in table order.
std::vector<std::string> required_missing(const StockColumnMapping& mapping);

enum class ColumnConfidence { high, medium, low, missing };
std::span<const std::pair<ColumnConfidence, std::string_view>> json_names(ColumnConfidence);

struct StockColumnCandidate {
  std::string field;
  std::string label;
  bool required = false;
  std::optional<std::string> header;
  ColumnConfidence confidence = ColumnConfidence::missing;
  std::string reason;
};
void write_json(JsonWriter& w, const StockColumnCandidate& c);

struct StockColumnInference {
  std::string header_signature;
  StockColumnMapping mapping;
  std::vector<StockColumnCandidate> candidates;
  std::vector<SafeWarning> warnings;
};
void write_json(JsonWriter& w, const StockColumnInference& i);

StockColumnInference infer_columns(const std::vector<std::string>& headers, const std::vector<StockRow>& rows,
                                   std::string header_signature);

// 0 to 30: the share of the first 20 rows' non-blank values under the header
// that pass the field's value test.
unsigned value_score(std::string_view field, const std::string& header, const std::vector<StockRow>& rows);

}  // namespace tavrel::stock_import
