/*
 * Reports the application's fixed security settings. get_app_security_status never fails and
 * returns the struct's defaults, which write_json sends under camel-case field names.
 */
#include "commands/security.hpp"

namespace tavrel {

void write_json(JsonWriter& w, const AppSecurityStatus& s) {
  w.begin_object();
  write_field(w, "localOnly", s.local_only);
  write_field(w, "telemetryEnabled", s.telemetry_enabled);
  write_field(w, "uploadEnabled", s.upload_enabled);
  write_field(w, "rawReceiptLoggingEnabled", s.raw_receipt_logging_enabled);
  write_field(w, "updateCheckEnabled", s.update_check_enabled);
  w.end_object();
}

Result<AppSecurityStatus> get_app_security_status() { return AppSecurityStatus{}; }

}  // namespace tavrel
