/*
 * Opens web pages and reveals files through the platform's open tool: open on macOS, xdg-open
 * elsewhere, run as a separate program with the address or path as its argument. The two upload
 * pages take an address from the caller, or build the production one, and open it only after
 * checking it against three fixed origins and the page's own path. The download pages are fixed
 * addresses. reveal_in_finder resolves the path first and, outside macOS, opens only the folder
 * that holds it.
 */
#include "commands/links.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

#if defined(__APPLE__)
constexpr const char* kOpenTool = "open";
#else
constexpr const char* kOpenTool = "xdg-open";
#endif

struct UploadPage {
  std::string_view path;
  std::string_view fragment;
  std::string_view screen_name;
  std::string_view open_failure;
};

// Each page pairs the path that addresses are checked against with the fragment added only to the
// default address. It also holds the words used in its refusal and open-failure messages.
constexpr UploadPage kAdoptedPage{"/pharmacies/adopted_medicines", "#csv-import", "採用薬リスト画面",
                                  "Tavrelの採用薬CSV取り込み画面を開けませんでした。"};
constexpr UploadPage kDeadStockPage{"/pharmacies/medicines", "#dead-stock-candidate-import",
                                    "カルドナ登録画面",
                                    "Tavrelのデッドストック候補CSV取り込み画面を開けませんでした。"};

std::string rejection_message(const UploadPage& page, std::string_view what) {
  return std::string(what) + "取り込み先URLは " + std::string(kMarketplaceProductionHost) + "、" +
         std::string(kMarketplaceStagingHost) + "、" + std::string(kLoopbackHost) + ":3000 の" +
         std::string(page.screen_name) + "だけ指定できます。";
}

// Control characters never reach the open tool, white space or not.
bool contains_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    // Decoding comes first, so a C1 control in the range 0x80 to 0x9F is caught as one code point
    // rather than as UTF-8 bytes. DEL and everything below 0x20 count as well.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool is_allowed_address(std::string_view address, std::string_view path) {
  const std::array<std::string, 3> origins{
      "https://" + std::string(kMarketplaceProductionHost),
      "https://" + std::string(kMarketplaceStagingHost),
      "http://" + std::string(kLoopbackHost) + ":3000",
  };
  for (const auto& origin : origins) {
    // Every page path begins with '/', so the host must end exactly where the origin does, and the
    // path may only end or continue with a query or fragment. For the dead-stock page,
    // ".../pharmacies/medicines#x" passes, while ".../pharmacies/medicines/list" and
    // ".../pharmacies/medicinesX" do not.
    const std::string base = origin + std::string(path);
    if (address == base) return true;
    if (address.size() > base.size() && address.starts_with(base) &&
        (address[base.size()] == '?' || address[base.size()] == '#')) {
      return true;
    }
  }
  return false;
}

Result<std::string> open_upload_page(const UploadPage& page, std::string_view what,
                                     const std::optional<std::string>& url) {
  std::string address;
  // An address that is absent, or empty after trimming, falls back to the production page with its
  // fragment.
  if (url) address = std::string(trim_unicode(*url));
  if (address.empty()) {
    address = "https://" + std::string(kMarketplaceProductionHost) + std::string(page.path) +
              std::string(page.fragment);
  }
  // The checks run on the final address, the default included, before any program is started.
  if (contains_unicode_white_space(address) || contains_control_character(address) ||
      !is_allowed_address(address, page.path)) {
    return fail(ErrorCode::parse_failed, rejection_message(page, what));
  }
  TRY(open_url(address, page.open_failure));
  return address;
}

}  // namespace

Result<void> open_url(const std::string& url, std::string_view failure_message) {
  // The URL is passed as a single argument. A tool that cannot be run, or that reports no success,
  // gives output_write_failed with the caller's message.
  auto exit = run_program(kOpenTool, {url});
  if (!exit || !exit->success) return fail(ErrorCode::output_write_failed, failure_message);
  return {};
}

Result<void> reveal_in_finder(const std::string& path) {
  const auto not_found = [] { return fail(ErrorCode::file_not_found, "ファイルが見つかりません。"); };
  // The entry itself, its links resolved: a link reveals what it points to,
  // and the path handed to the tool is absolute, so never taken for an option.
  std::error_code ec;
  // Canonical resolution fails for an entry that does not exist, which answers as not found. An
  // empty path never reaches it.
  const std::filesystem::path entry = path.empty() ? std::filesystem::path() : std::filesystem::canonical(path, ec);
  if (path.empty() || ec) return not_found();
#if defined(__APPLE__)
  std::vector<std::string> arguments{"-R", entry.string()};
#else
  // xdg-open cannot select an entry: it opens the folder that holds it (a
  // folder is shown inside its parent), and only ever a folder, so a file is
  // never opened or run by whatever program its type names.
  const std::filesystem::path folder = entry.has_relative_path() ? entry.parent_path() : entry;
  struct stat st {};
  // stat follows links, so the target must exist and be a directory; anything else answers as not
  // found.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return not_found();
  std::vector<std::string> arguments{folder.string()};
#endif
  if (!run_program(kOpenTool, arguments)) {
    return fail(ErrorCode::output_write_failed, "Finderで表示できませんでした。");
  }
  return {};
}

// Returns the address actually opened, which is the default when none was given.
Result<std::string> open_adopted_medicine_upload_page(const std::optional<std::string>& url) {
  return open_upload_page(kAdoptedPage, "採用薬CSV", url);
}

Result<std::string> open_dead_stock_candidate_upload_page(const std::optional<std::string>& url) {
  return open_upload_page(kDeadStockPage, "デッドストック候補CSV", url);
}

// The download pages are fixed addresses, opened without the checks the upload pages need.
Result<void> open_drug_master_download_page() {
  return open_url("https://" + std::string(kClaimsInfoHost) + "/shinryohoshu/downloadMenu/",
                  "医薬品マスターのダウンロードページを開けませんでした。");
}

Result<void> open_hot_code_download_page() {
  return open_url("https://" + std::string(kMedisHost) + "/hcode/",
                  "HOTコードマスターのダウンロードページを開けませんでした。");
}

Result<void> open_hot_code_zip_download() {
  return open_url("https://" + std::string(kMedisHost) + "/hcode/moto_data/h20260531_h.zip",
                  "HOTコードマスターZIPを開けませんでした。");
}

}  // namespace tavrel
