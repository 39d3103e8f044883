/*
 * Reads and writes the stored acceptance record and reports it against the current document
 * versions. get_legal_consent reads legal_consent.json from the data folder, and
 * accept_legal_consent writes a new record there under a StoreLock. Both answer through
 * build_legal_consent_status, which alone decides whether the user counts as having accepted.
 */
#include "commands/legal_consent.hpp"

#include "records/app_data.hpp"
#include "platform/file_limits.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/store_lock.hpp"

namespace tavrel {

template <>
Result<LegalConsentAcceptRequest> read_json<LegalConsentAcceptRequest>(const Json& j) {
  ObjectReader r(j, "LegalConsentAcceptRequest");
  LegalConsentAcceptRequest req;
  r.required("termsVersion", req.terms_version);
  r.required("privacyVersion", req.privacy_version);
  r.required("dpaVersion", req.dpa_version);
  return r.finish(std::move(req));
}

void write_json(JsonWriter& w, const LegalConsentStatus& s) {
  w.begin_object();
  write_field(w, "accepted", s.accepted);
  write_field(w, "currentTermsVersion", s.current_terms_version);
  write_field(w, "currentPrivacyVersion", s.current_privacy_version);
  write_field(w, "currentDpaVersion", s.current_dpa_version);
  write_field(w, "record", s.record);
  w.end_object();
}

// A record is accepted only when it exists and all three of its versions equal the current ones. A
// record made for older documents is still returned in status.record, with accepted false.
LegalConsentStatus build_legal_consent_status(std::optional<LegalConsentRecord> record) {
  LegalConsentStatus status;
  status.accepted = record && record->terms_version == kCurrentTermsVersion &&
                    record->privacy_version == kCurrentPrivacyVersion &&
                    record->dpa_version == kCurrentDpaVersion;
  status.current_terms_version = kCurrentTermsVersion;
  status.current_privacy_version = kCurrentPrivacyVersion;
  status.current_dpa_version = kCurrentDpaVersion;
  status.record = std::move(record);
  return status;
}

// A missing, unreadable or malformed file all count as no record rather than as an error. Only a
// failure to find the data folder fails the call.
Result<LegalConsentStatus> get_legal_consent() {
  auto dir = TRY(app_data_dir());
  const auto path = dir / "legal_consent.json";
  if (!path_exists(path)) return build_legal_consent_status(std::nullopt);
  auto bytes = read_file(path, file_limits::stored_small);
  if (!bytes) return build_legal_consent_status(std::nullopt);
  auto record = read_json_text<LegalConsentRecord>(*bytes);
  if (!record) return build_legal_consent_status(std::nullopt);
  return build_legal_consent_status(std::move(*record));
}

// The request must name exactly the current versions, so acceptance of any other documents is
// refused with parse_failed. The stored record takes its versions from the constants, its time
// from now_rfc3339 and the running app version.
Result<LegalConsentStatus> accept_legal_consent(const LegalConsentAcceptRequest& request) {
  if (request.terms_version != kCurrentTermsVersion ||
      request.privacy_version != kCurrentPrivacyVersion ||
      request.dpa_version != kCurrentDpaVersion) {
    return fail(ErrorCode::parse_failed, "同意する文書のバージョンが一致しません。");
  }
  LegalConsentRecord record{std::string(kCurrentTermsVersion), std::string(kCurrentPrivacyVersion),
                            std::string(kCurrentDpaVersion), now_rfc3339(),
                            std::string(kAppVersion)};
  auto dir = TRY(app_data_dir());
  if (!make_directories(dir)) {
    return fail(ErrorCode::output_write_failed, "同意情報フォルダを作成できませんでした。");
  }
  // The lock is taken before the write and held until the function returns. Because of the
  // short-circuit, nothing is written when the lock cannot be had.
  auto lock = StoreLock::acquire(dir / "legal_consent.json");
  if (!lock || !write_json_file_atomic(dir / "legal_consent.json", record)) {
    return fail(ErrorCode::output_write_failed, "同意情報を保存できませんでした。");
  }
  return build_legal_consent_status(std::move(record));
}

}  // namespace tavrel
