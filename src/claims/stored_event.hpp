// The dispensing event as stored in claims datasets and prediction snapshots:
// keyed identifiers only, no claims material and no file name. The keys are
// held as EventKey (a digest as its bytes) and written as their texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/event_key.hpp"
#include "claims/inventory_event.hpp"
#include "platform/json.hpp"

namespace tavrel {

struct StoredInventoryEvent {
  EventKey stored_patient_key;
  EventKey stored_episode_key;
  EventKey event_dedup_key;
  EventKey event_identity_key;  // empty in files written before it existed
  EventKey event_content_key;   // likewise; else equal to event_dedup_key
  std::optional<Date> dispensing_date;
  std::optional<SharedText> receipt_month;
  SharedText drug_code;
  std::vector<std::string> yj_codes;
  SharedText drug_name;
  SharedText unit;
  std::optional<double> dispensed_quantity;
  std::optional<std::int64_t> days_supply;
  SharedText usage_type;
  SharedText dosage_form;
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
  // The identity and content keys as to_event takes them: the dedup key
  // where the stored key is empty. Datasets merge events by identity key.
  const EventKey& identity_key() const { return event_identity_key.empty() ? event_dedup_key : event_identity_key; }
  const EventKey& content_key() const { return event_content_key.empty() ? event_dedup_key : event_content_key; }

  bool operator==(const StoredInventoryEvent&) const = default;
};
void write_json(JsonWriter& w, const StoredInventoryEvent& e);
// An in-memory event written in its stored form, exactly as
// write_json(*StoredInventoryEvent::from_event(e)) writes it; the event has a
// content key.
void write_stored_form(JsonWriter& w, const InventoryEvent& e);

// The fields as they are read; the writers above write them in this order.
template <class V>
void visit_json_fields(V& v, StoredInventoryEvent& e) {
  v.required("storedPatientKey", e.stored_patient_key);
  v.required("storedEpisodeKey", e.stored_episode_key);
  v.required("eventDedupKey", e.event_dedup_key);
  v.defaulted("eventIdentityKey", e.event_identity_key);
  v.defaulted("eventContentKey", e.event_content_key);
  v.optional("dispensingDate", e.dispensing_date);
  v.optional("receiptMonth", e.receipt_month);
  v.required("drugCode", e.drug_code);
  v.defaulted("yjCodes", e.yj_codes);
  v.required("drugName", e.drug_name);
  v.required("unit", e.unit);
  v.optional("dispensedQuantity", e.dispensed_quantity);
  v.optional("daysSupply", e.days_supply);
  v.required("usageType", e.usage_type);
  v.required("dosageForm", e.dosage_form);
  v.required("isInternalMedicine", e.is_internal_medicine);
  v.required("isTopical", e.is_topical);
  v.required("isPrnCandidate", e.is_prn_candidate);
  v.required("isAcuteCandidate", e.is_acute_candidate);
  v.required("isChronicCandidate", e.is_chronic_candidate);
  v.required("isAntibioticCandidate", e.is_antibiotic_candidate);
  v.required("isColdMedicineCandidate", e.is_cold_medicine_candidate);
  v.required("chronicEyeDropCandidate", e.chronic_eye_drop_candidate);
  v.required("inhalerCandidate", e.inhaler_candidate);
}

// to_event in two steps, for many events of which only some are used whole:
// first every value but the drug's texts (YJ codes, name, unit, usage type
// and dosage form, which keep their defaults), then those texts.
InventoryEvent event_without_drug_texts(const StoredInventoryEvent& stored);
void add_drug_texts(InventoryEvent& event, const StoredInventoryEvent& stored);

// Stored events held in several lists (one per saved dataset, say), read as
// the lists one after another.
using StoredEventLists = std::vector<std::span<const StoredInventoryEvent>>;
// Stored events left where they were read, in an order of their own.
using StoredEventRefs = std::vector<const StoredInventoryEvent*>;
StoredEventRefs refs_of(const std::vector<StoredInventoryEvent>& events);

// Converts a list, leaving out the events without a content key.
std::vector<StoredInventoryEvent> stored_events_from(const std::vector<InventoryEvent>& events);

// The identity of an event without an identity key: patient key, episode key,
// drug code and occurrence number joined by "|", unhashed.
std::string fallback_event_identity(const InventoryEvent& event);

}  // namespace tavrel
