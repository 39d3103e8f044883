// Web pages and files shown through the operating system's open tool.
#pragma once

#include <optional>
#include <string>

#include "records/errors.hpp"

namespace tavrel {

// Hosts of the marketplace service and of the public download pages.
inline constexpr std::string_view kMarketplaceProductionHost = "www.kardona.jp";
inline constexpr std::string_view kMarketplaceStagingHost = "staging.kardona.jp";
inline constexpr std::string_view kLoopbackHost = "localhost";
inline constexpr std::string_view kClaimsInfoHost = "shinryohoshu.mhlw.go.jp";
inline constexpr std::string_view kMedisHost = "www2.medis.or.jp";

// Shows the URL with the operating system; any failure is the caller's message.
Result<void> open_url(const std::string& url, std::string_view failure_message);

Result<void> reveal_in_finder(const std::string& path);
Result<std::string> open_adopted_medicine_upload_page(const std::optional<std::string>& url);
Result<std::string> open_dead_stock_candidate_upload_page(const std::optional<std::string>& url);
Result<void> open_drug_master_download_page();
Result<void> open_hot_code_download_page();
Result<void> open_hot_code_zip_download();

}  // namespace tavrel
