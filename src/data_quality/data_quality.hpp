// The input data-quality check: whether the events a prediction would start
// from cover the history months it asks for, and what else about the
// selection deserves the pharmacist's attention before a weekly run.
#pragma once

#include <set>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "claims/event_tally.hpp"
#include "claims/stored_event.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"

namespace tavrel::data_quality {

// In order of increasing weight.
enum class DataQualitySeverity { info, warning, blocking };
std::span<const std::pair<DataQualitySeverity, std::string_view>> json_names(DataQualitySeverity);

struct DataQualityIssue {
  std::string code;
  DataQualitySeverity severity = DataQualitySeverity::warning;
  std::string message;
  std::uint64_t count = 0;
  std::vector<std::string> months;  // "%Y-%m"

  bool operator==(const DataQualityIssue&) const = default;
};
template <class V>
void visit_json_fields(V& v, DataQualityIssue& i) {
  v.required("code", i.code);
  v.required("severity", i.severity);
  v.required("message", i.message);
  v.required("count", i.count);
  v.required("months", i.months);
}

struct InventoryDataQualityReport {
  DataQualitySeverity status = DataQualitySeverity::info;
  std::vector<std::string> expected_months;
  std::vector<std::string> available_months;
  std::vector<DataQualityIssue> issues;

  bool operator==(const InventoryDataQualityReport&) const = default;
};
// Saved weekly runs hold the report; read back strictly, in one pass.
template <class V>
void visit_json_fields(V& v, InventoryDataQualityReport& r) {
  v.required("status", r.status);
  v.required("expectedMonths", r.expected_months);
  v.required("availableMonths", r.available_months);
  v.required("issues", r.issues);
}

// The months a history of 1, 3 or 6 months before the start's month covers,
// oldest first; any other count expects none.
std::vector<Date> history_months_for(Date start, std::uint8_t history_months);

DataQualityIssue issue(std::string_view code, DataQualitySeverity severity, std::string message, std::uint64_t count,
                       const std::vector<Date>& months);

// The pure check over everything gathered.
InventoryDataQualityReport analyze_input_quality(const std::vector<StoredInventoryEvent>& events, Date start,
                                                 std::uint8_t history_months, bool drug_master_configured,
                                                 std::uint64_t duplicate_file_count,
                                                 std::uint64_t unreadable_file_count,
                                                 const std::optional<std::string>& pharmacy_mismatch);
// The same over events held elsewhere, so that a year of them is not copied.
InventoryDataQualityReport analyze_input_quality(std::span<const StoredInventoryEvent* const> events, Date start,
                                                 std::uint8_t history_months, bool drug_master_configured,
                                                 std::uint64_t duplicate_file_count,
                                                 std::uint64_t unreadable_file_count,
                                                 const std::optional<std::string>& pharmacy_mismatch);

InventoryDataQualityReport analyze_input_quality(const EventTally& tally, Date start, std::uint8_t history_months,
                                                 bool drug_master_configured, std::uint64_t duplicate_file_count,
                                                 std::uint64_t unreadable_file_count,
                                                 const std::optional<std::string>& pharmacy_mismatch);

}  // namespace tavrel::data_quality
