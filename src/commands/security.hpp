// The application's fixed security properties, shown on the security screen.
#pragma once

#include "records/errors.hpp"

namespace tavrel {

struct AppSecurityStatus {
  bool local_only = true;
  bool telemetry_enabled = false;
  bool upload_enabled = false;
  bool raw_receipt_logging_enabled = false;
  bool update_check_enabled = true;
};
void write_json(JsonWriter& w, const AppSecurityStatus& s);
Result<AppSecurityStatus> get_app_security_status();

}  // namespace tavrel
