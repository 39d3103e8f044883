/*
 * Converts dispensing events between the in-memory InventoryEvent and its stored form, and writes
 * that form as JSON. Only events with a content key are stored; the stored identity key is the
 * event's own identity key or, without one, the text from fallback_event_identity. Reading back
 * runs event_without_drug_texts and then add_drug_texts. write_stored_form writes an in-memory
 * event with the same keys, values and order as write_json of its converted form, without building
 * that form.
 */
#include "claims/stored_event.hpp"


namespace tavrel {

// Each key's text goes through its own buffer before being appended; with drug code X and
// occurrence 2 the result reads patient|episode|X|2.
std::string fallback_event_identity(const InventoryEvent& event) {
  EventKey::TextBuffer patient;
  EventKey::TextBuffer episode;
  std::string identity(event.patient_key.text(patient));
  identity += '|';
  identity += event.episode_key.text(episode);
  identity += '|';
  identity += event.drug_code;
  identity += '|';
  identity += std::to_string(event.drug_line_ordinal);
  return identity;
}

namespace {

// Fills `s` (fresh) from `event`, which has a content key.
void fill_stored_event(StoredInventoryEvent& s, const InventoryEvent& event) {
  s.stored_patient_key = event.patient_key;
  s.stored_episode_key = event.episode_key;
  // Dereferenced without a check: from_event and stored_events_from call this only after testing
  // content_key.
  s.event_dedup_key = *event.content_key;
  // Without an identity key, the fallback text itself becomes the EventKey.
  s.event_identity_key = event.identity_key ? *event.identity_key : EventKey(fallback_event_identity(event));
  // A freshly stored event always carries all three keys filled; the empty-key fallback in the
  // accessors only serves files written before those keys.
  s.event_content_key = s.event_dedup_key;
  s.dispensing_date = event.dispensing_date;
  s.receipt_month = event.receipt_month;
  s.drug_code = event.drug_code;
  s.yj_codes = event.yj_codes;
  s.drug_name = event.drug_name;
  s.unit = event.unit;
  s.dispensed_quantity = event.dispensed_quantity;
  s.days_supply = event.days_supply;
  s.usage_type = event.usage_type;
  s.dosage_form = event.dosage_form;
  s.is_internal_medicine = event.is_internal_medicine;
  s.is_topical = event.is_topical;
  s.is_prn_candidate = event.is_prn_candidate;
  s.is_acute_candidate = event.is_acute_candidate;
  s.is_chronic_candidate = event.is_chronic_candidate;
  s.is_antibiotic_candidate = event.is_antibiotic_candidate;
  s.is_cold_medicine_candidate = event.is_cold_medicine_candidate;
  s.chronic_eye_drop_candidate = event.chronic_eye_drop_candidate;
  s.inhaler_candidate = event.inhaler_candidate;
}

}  // namespace

std::optional<StoredInventoryEvent> StoredInventoryEvent::from_event(const InventoryEvent& event) {
  if (!event.content_key) return std::nullopt;
  // Built in place so fill_stored_event writes straight into the optional's value.
  std::optional<StoredInventoryEvent> s(std::in_place);
  fill_stored_event(*s, event);
  return s;
}

InventoryEvent StoredInventoryEvent::to_event() const {
  // The two steps together must cover every field; a new field has to join one of them or to_event
  // silently drops it.
  InventoryEvent e = event_without_drug_texts(*this);
  add_drug_texts(e, *this);
  return e;
}

InventoryEvent event_without_drug_texts(const StoredInventoryEvent& s) {
  InventoryEvent e;
  e.patient_key = s.stored_patient_key;
  e.episode_key = s.stored_episode_key;
  // Through the accessors, so an empty stored identity or content key comes back as the dedup key.
  e.identity_key = s.identity_key();
  e.content_key = s.content_key();
  e.dispensing_date = s.dispensing_date;
  e.receipt_month = s.receipt_month;
  e.drug_code = s.drug_code;
  e.dispensed_quantity = s.dispensed_quantity;
  e.days_supply = s.days_supply;
  e.is_internal_medicine = s.is_internal_medicine;
  e.is_topical = s.is_topical;
  e.is_prn_candidate = s.is_prn_candidate;
  e.is_acute_candidate = s.is_acute_candidate;
  e.is_chronic_candidate = s.is_chronic_candidate;
  e.is_antibiotic_candidate = s.is_antibiotic_candidate;
  e.is_cold_medicine_candidate = s.is_cold_medicine_candidate;
  e.chronic_eye_drop_candidate = s.chronic_eye_drop_candidate;
  e.inhaler_candidate = s.inhaler_candidate;
  return e;
}

void add_drug_texts(InventoryEvent& e, const StoredInventoryEvent& s) {
  e.yj_codes = s.yj_codes;
  e.drug_name = s.drug_name;
  e.unit = s.unit;
  e.usage_type = s.usage_type;
  e.dosage_form = s.dosage_form;
}

std::vector<StoredInventoryEvent> stored_events_from(const std::vector<InventoryEvent>& events) {
  std::vector<StoredInventoryEvent> stored;
  // Reserved for the largest case; the list ends shorter by the events that lack a content key.
  stored.reserve(events.size());
  // Each one made in its place: no stored event is moved.
  for (const auto& event : events) {
    // emplace_back returns the new default-built element, which is then filled where it lies.
    if (event.content_key) fill_stored_event(stored.emplace_back(), event);
  }
  return stored;
}

namespace {

// The stored form's values after its keys; both forms of an event name them
// alike.
template <class Event>
void write_event_values(JsonWriter& w, const Event& e) {
  // Serves both event types because they share these member names; reordering here changes both
  // writers and their match with visit_json_fields.
  write_field(w, "dispensingDate", e.dispensing_date);
  write_field(w, "receiptMonth", e.receipt_month);
  write_field(w, "drugCode", e.drug_code);
  write_field(w, "yjCodes", e.yj_codes);
  write_field(w, "drugName", e.drug_name);
  write_field(w, "unit", e.unit);
  write_field(w, "dispensedQuantity", e.dispensed_quantity);
  write_field(w, "daysSupply", e.days_supply);
  write_field(w, "usageType", e.usage_type);
  write_field(w, "dosageForm", e.dosage_form);
  write_field(w, "isInternalMedicine", e.is_internal_medicine);
  write_field(w, "isTopical", e.is_topical);
  write_field(w, "isPrnCandidate", e.is_prn_candidate);
  write_field(w, "isAcuteCandidate", e.is_acute_candidate);
  write_field(w, "isChronicCandidate", e.is_chronic_candidate);
  write_field(w, "isAntibioticCandidate", e.is_antibiotic_candidate);
  write_field(w, "isColdMedicineCandidate", e.is_cold_medicine_candidate);
  write_field(w, "chronicEyeDropCandidate", e.chronic_eye_drop_candidate);
  write_field(w, "inhalerCandidate", e.inhaler_candidate);
}

}  // namespace

void write_json(JsonWriter& w, const StoredInventoryEvent& e) {
  w.begin_object();
  write_field(w, "storedPatientKey", e.stored_patient_key);
  write_field(w, "storedEpisodeKey", e.stored_episode_key);
  write_field(w, "eventDedupKey", e.event_dedup_key);
  write_field(w, "eventIdentityKey", e.event_identity_key);
  write_field(w, "eventContentKey", e.event_content_key);
  // Keys first, then values: the order visit_json_fields reads them in.
  write_event_values(w, e);
  w.end_object();
}

void write_stored_form(JsonWriter& w, const InventoryEvent& e) {
  w.begin_object();
  write_field(w, "storedPatientKey", e.patient_key);
  write_field(w, "storedEpisodeKey", e.episode_key);
  // Like from_event, this needs a content key; it is dereferenced unchecked.
  write_field(w, "eventDedupKey", *e.content_key);
  if (e.identity_key) {
    write_field(w, "eventIdentityKey", *e.identity_key);
  } else {
    // The raw fallback text, matching what write_json writes for the EventKey that
    // fill_stored_event builds from the same text.
    write_field(w, "eventIdentityKey", fallback_event_identity(e));
  }
  write_field(w, "eventContentKey", *e.content_key);
  write_event_values(w, e);
  w.end_object();
}

// The pointers point into `events`; they stay valid only while that vector is neither resized nor
// destroyed.
StoredEventRefs refs_of(const std::vector<StoredInventoryEvent>& events) {
  StoredEventRefs refs;
  refs.reserve(events.size());
  for (const auto& e : events) refs.push_back(&e);
  return refs;
}

}  // namespace tavrel
