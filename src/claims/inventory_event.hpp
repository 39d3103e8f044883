// The in-memory dispensing event: one drug line of one claims file, as the
// claims extractor makes it and the prediction works on it. Only its stored
// form (StoredInventoryEvent) is ever written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_key.hpp"
#include "platform/shared_text.hpp"
#include "platform/dates.hpp"

namespace tavrel {

// Usage types and dosage forms as they are stored (plain texts, so that a
// stored value is carried on whatever it holds).
inline constexpr std::string_view kUsagePrn = "prn";
inline constexpr std::string_view kUsageScheduled = "scheduled";
inline constexpr std::string_view kDosageEyeDrop = "eye_drop";
inline constexpr std::string_view kDosageInhaler = "inhaler";
inline constexpr std::string_view kDosageTopical = "topical";
inline constexpr std::string_view kDosageInternalOrOther = "internal_or_other";
inline constexpr std::string_view kDosageUnknown = "unknown";
// The defaults of an event, kept once.
const SharedText& scheduled_usage_text();
const SharedText& unknown_dosage_text();

struct InventoryEvent {
  // The byte-aligned members first, so that they pack: a year of events is
  // held at once.
  EventKey patient_key;
  EventKey episode_key;
  std::optional<EventKey> identity_key;
  std::optional<EventKey> content_key;
  std::optional<Date> dispensing_date;
  bool is_internal_medicine = false;
  bool is_topical = false;
  bool is_prn_candidate = false;
  bool is_acute_candidate = false;
  bool is_chronic_candidate = false;
  bool is_antibiotic_candidate = false;
  bool is_cold_medicine_candidate = false;
  bool chronic_eye_drop_candidate = false;
  bool inhaler_candidate = false;

  // Set by the episode annotation.
  bool topical_only_episode = false;
  bool regular_set_candidate = false;
  bool episode_has_chronic = false;
  bool regular_set_companion = false;
  bool topical_or_prn_only = false;
  bool acute_episode = false;

  std::optional<SharedText> receipt_month;  // six digits, year then month
  SharedText drug_code;
  SharedCodes yj_codes;
  SharedText drug_name;
  SharedText unit;
  std::optional<double> dispensed_quantity;
  std::optional<std::int64_t> days_supply;
  SharedText usage_type = scheduled_usage_text();
  SharedText dosage_form = unknown_dosage_text();

  // The 1-based count of drug lines with this drug code since the last RE
  // line of the claims file, this one included; 0 for events rebuilt from
  // stored events.
  std::uint64_t drug_line_ordinal = 0;

  // Set by the episode annotation.
  std::optional<std::int64_t> inherited_days_supply;

  // Set by the pipeline on topical events.
  double recent_usage_quantity = 0.0;
  double recent_usage_buffer = 0.0;

  bool operator==(const InventoryEvent&) const = default;
};

}  // namespace tavrel
