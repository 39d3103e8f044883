// The command table: every command the front end can call, bound to the
// operation of the area that owns it. Names without a row are answered as
// unknown commands.
#include "app/command_binding.hpp"
#include "app/legal_consent.hpp"
#include "app/links.hpp"
#include "app/security.hpp"
#include "app/settings.hpp"
#include "receipt/validation.hpp"

namespace tavrel {

std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> rows = {
      command<&get_legal_consent>("get_legal_consent"),
      command<&accept_legal_consent>("accept_legal_consent", {"request"}),
      command<&get_settings>("get_settings"),
      command<&update_settings>("update_settings", {"settings"}),
      command<&reveal_in_finder>("reveal_in_finder", {"path"}),
      command<&open_adopted_medicine_upload_page>("open_adopted_medicine_upload_page", {"url"}),
      command<&open_dead_stock_candidate_upload_page>("open_dead_stock_candidate_upload_page", {"url"}),
      command<&open_drug_master_download_page>("open_drug_master_download_page"),
      command<&open_hot_code_download_page>("open_hot_code_download_page"),
      command<&open_hot_code_zip_download>("open_hot_code_zip_download"),
      command<&get_app_security_status>("get_app_security_status"),
      // Claims files
      command<&validate_receipt_files>("validate_receipt_files", {"filePaths", "sourceKind"}),
  };
  return rows;
}

}  // namespace tavrel
