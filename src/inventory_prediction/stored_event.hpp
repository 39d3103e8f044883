// The dispensing event as stored in claims datasets and prediction snapshots:
// keyed identifiers only, no claims material and no file name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory_prediction/inventory_event.hpp"
#include "platform/json.hpp"

namespace tavrel {

struct StoredInventoryEvent {
  std::string stored_patient_key;
  std::string stored_episode_key;
  std::string event_dedup_key;
  std::string event_identity_key;  // empty in files written before it existed
  std::string event_content_key;   // likewise; else equal to event_dedup_key
  std::optional<Date> dispensing_date;
  std::optional<std::string> receipt_month;
  std::string drug_code;
  std::vector<std::string> yj_codes;
  std::string drug_name;
  std::string unit;
  std::optional<double> dispensed_quantity;
  std::optional<std::int64_t> days_supply;
  std::string usage_type;
  std::string dosage_form;
  bool is_internal_medicine = false;
  bool is_topical = false;
  bool is_prn_candidate = false;
  bool is_acute_candidate = false;
  bool is_chronic_candidate = false;
  bool is_antibiotic_candidate = false;
  bool is_cold_medicine_candidate = false;
  bool chronic_eye_drop_candidate = false;
  bool inhaler_candidate = false;

  // The stored form of an event; none when the event has no content key
  // (such an event is not stored).
  static std::optional<StoredInventoryEvent> from_event(const InventoryEvent& event);
  // The in-memory event; identity and content keys fall back to the dedup key
  // when the stored texts are empty. Per-prediction values start empty.
  InventoryEvent to_event() const;

  bool operator==(const StoredInventoryEvent&) const = default;
};
void write_json(JsonWriter& w, const StoredInventoryEvent& e);
template <>
JsonResult<StoredInventoryEvent> read_json<StoredInventoryEvent>(const Json& j);

// Converts a list, leaving out the events without a content key.
std::vector<StoredInventoryEvent> stored_events_from(const std::vector<InventoryEvent>& events);

// The identity of an event without an identity key: patient key, episode key,
// drug code and occurrence number joined by "|", unhashed.
std::string fallback_event_identity(const InventoryEvent& event);

}  // namespace tavrel
