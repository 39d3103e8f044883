// The command table: every command the front end can call, bound to the
// operation of the area that owns it. Names without a row are answered as
// unknown commands.
#include "app/command_binding.hpp"
#include "app/legal_consent.hpp"
#include "app/links.hpp"
#include "app/security.hpp"
#include "app/settings.hpp"
#include "hot_code_master/hot_import.hpp"
#include "order_recommendation/preferred_packages.hpp"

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
      command<&preview_hot_code_master_command>("preview_hot_code_master_command", {"filePath"}),
      command<&import_hot_code_master_command>("import_hot_code_master_command", {"filePath"}),
      command<&get_hot_code_master_summary_command>("get_hot_code_master_summary_command"),
      command<&save_preferred_order_package_command>("save_preferred_order_package_command", {"request"}),
      command<&get_preferred_order_packages_command>("get_preferred_order_packages_command"),
  };
  return rows;
}

}  // namespace tavrel
