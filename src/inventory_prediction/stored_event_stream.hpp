// The stored dispensing event as the one-pass reader of stored files reads
// it (platform/json_stream.hpp): inside prediction snapshots and claims
// datasets alike.
#pragma once

#include "inventory_prediction/stored_event.hpp"

namespace tavrel {

// The stored event's single list of JSON names, which a visitor such as the one-pass stream reader
// walks. A required name must be present. A defaulted one keeps the field's default when absent.
// An optional one fills a std::optional.
template <class V>
void visit_json_fields(V& v, StoredInventoryEvent& e) {
  v.required("storedPatientKey", e.stored_patient_key);
  v.required("storedEpisodeKey", e.stored_episode_key);
  v.required("eventDedupKey", e.event_dedup_key);
  // Older files lack the identity and content keys, which then stay empty; to_event falls back to
  // the dedup key for them.
  v.defaulted("eventIdentityKey", e.event_identity_key);
  v.defaulted("eventContentKey", e.event_content_key);
  v.optional("dispensingDate", e.dispensing_date);
  v.optional("receiptMonth", e.receipt_month);
  v.required("drugCode", e.drug_code);
  // A missing yjCodes leaves the list as it was default-built.
  v.defaulted("yjCodes", e.yj_codes);
  v.required("drugName", e.drug_name);
  v.required("unit", e.unit);
  v.optional("dispensedQuantity", e.dispensed_quantity);
  v.optional("daysSupply", e.days_supply);
  v.required("usageType", e.usage_type);
  v.required("dosageForm", e.dosage_form);
  // All nine classification flags are required, including the last two, whose names have no `is`
  // prefix.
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

}  // namespace tavrel
