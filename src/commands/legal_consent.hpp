// The user's acceptance of the terms, the privacy policy and the
// data-processing agreement, kept in legal_consent.json.
#pragma once

#include <optional>
#include <string>

#include "records/errors.hpp"

namespace tavrel {

// A stored record counts as accepted only while all three of its versions equal these. Changing
// any one makes every earlier record read as not accepted.
inline constexpr std::string_view kCurrentTermsVersion = "tavrel_orrin_terms_2026_07_01";
inline constexpr std::string_view kCurrentPrivacyVersion = "tavrel_orrin_privacy_2026_07_01";
inline constexpr std::string_view kCurrentDpaVersion = "tavrel_orrin_dpa_2026_07_01";

struct LegalConsentRecord {
  std::string terms_version;
  std::string privacy_version;
  std::string dpa_version;
  std::string accepted_at;
  std::string app_version;
};
// All five fields are required, so a stored file lacking any of them reads as no record at all.
template <class V>
void visit_json_fields(V& v, LegalConsentRecord& r) {
  v.required("termsVersion", r.terms_version);
  v.required("privacyVersion", r.privacy_version);
  v.required("dpaVersion", r.dpa_version);
  v.required("acceptedAt", r.accepted_at);
  v.required("appVersion", r.app_version);
}

// Only the versions come from the caller; the time and the app version are filled in when the
// record is made.
struct LegalConsentAcceptRequest {
  std::string terms_version;
  std::string privacy_version;
  std::string dpa_version;
};
template <>
Result<LegalConsentAcceptRequest> read_json<LegalConsentAcceptRequest>(const Json& j);

// The current versions are sent even when no record exists, so the screen can name what is to be
// accepted.
struct LegalConsentStatus {
  bool accepted = false;
  std::string current_terms_version;
  std::string current_privacy_version;
  std::string current_dpa_version;
  std::optional<LegalConsentRecord> record;
};
void write_json(JsonWriter& w, const LegalConsentStatus& s);

LegalConsentStatus build_legal_consent_status(std::optional<LegalConsentRecord> record);
Result<LegalConsentStatus> get_legal_consent();
Result<LegalConsentStatus> accept_legal_consent(const LegalConsentAcceptRequest& request);

}  // namespace tavrel
