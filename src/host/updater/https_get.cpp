#include "host/updater/https_get.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "records/app_data.hpp"

namespace tavrel::host {

namespace {

struct Transfer {
  const HttpsGet* request;
  CURL* curl;
  std::string body;
  bool started = false;
  bool too_large = false;
};

void start_once(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t.request->on_start) t.request->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // Bodies of answers other than 200 (errors, redirects) are not kept.
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return size;
  start_once(t);
  if (t.body.size() + size > t.request->max_bytes) {
    t.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.body.append(data, size);
  if (t.request->on_chunk) t.request->on_chunk(size);
  return size;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.request->cancel && t.request->cancel->load() ? 1 : 0;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " バイト";
}

std::string error_text(CURLcode code, const Transfer& t, const char* detail) {
  // libcurl's detail may name a host; the page reads "updater" and "not
  // configured" as a gap in the build's configuration, so such a detail
  // gives way to the plain description of the code.
  std::string why = detail && *detail ? detail : "";
  if (why.empty() || why.find("updater") != std::string::npos || why.find("not configured") != std::string::npos) {
    why = curl_easy_strerror(code);
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "更新サーバーから時間内に応答がありませんでした（timed out）。";
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return "ダウンロードするファイルが大きすぎるため中止しました（上限 " + size_text(t.request->max_bytes) + "）。";
      }
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      return "アプリの終了により更新を中止しました。";
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Only https addresses are ever requested: this is a redirect away from https.
      return "更新サーバーが HTTPS 以外の場所へ転送しようとしたため中止しました。";
    case CURLE_TOO_MANY_REDIRECTS:
      return "更新サーバーの転送が多すぎるため中止しました。";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "更新サーバーの証明書を確認できなかったため接続を中止しました（" + why + "）。";
    default:
      break;
  }
  return "更新サーバーに接続できませんでした（network: " + why + "）。";
}

}  // namespace

bool is_https_url(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme;
  for (char c : url.substr(0, 8)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

std::expected<std::string, std::string> https_get(const HttpsGet& request) {
  if (!is_https_url(request.url)) {
    return std::unexpected(std::string("HTTPS ではない取得先は使えないため中止しました。"));
  }
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(initialised ? curl_easy_init() : nullptr, curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("更新サーバーに接続する準備ができませんでした（network）。"));

  Transfer t{&request, curl.get(), {}};
  char detail[CURL_ERROR_SIZE] = {};
  const std::string agent = "TavrelOrrin/" + std::string(kAppVersion);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && status != 200)) {
    return std::unexpected("更新サーバーが HTTP " + std::to_string(status) + " を返しました。");
  }
  if (code != CURLE_OK) return std::unexpected(error_text(code, t, detail));
  start_once(t);  // an empty body still starts
  return std::move(t.body);
}

}  // namespace tavrel::host
