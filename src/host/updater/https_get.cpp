/*
 * Performs one HTTPS GET with libcurl, following redirects by hand so that each hop can be checked
 * to be https again. https_get sets up one easy handle and then loops. Each pass sets the URL and
 * the time left before a single deadline, resets the per-answer fields of Transfer, and performs.
 * on_header stops the transfer at the blank line of any final status other than 200, leaving the
 * status and Location in Transfer for the loop. on_write accepts only a 200 body and enforces
 * max_bytes, and on_progress polls the cancel flag. error_text turns a failing code plus
 * Transfer's flags into the user-facing text.
 */
#include "host/updater/https_get.hpp"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <memory>

#include "records/app_data.hpp"

namespace tavrel::host {

namespace {

// A server's headers are read up to this much per answer.
constexpr std::uint64_t kMaxHeaderBytes = 64 * 1024;
// Redirects followed per request: five are followed, and a sixth redirect answer fails the
// download.
constexpr int kMaxRedirects = 5;

// State shared by the three callbacks and the loop in https_get through libcurl's user pointers.
// It lives on https_get's stack for the whole call. body, started and the limit flags carry across
// passes, while the fields below are reset before each perform.
struct Transfer {
  const HttpsGet* request = nullptr;
  CURL* curl = nullptr;
  std::string body;
  // Makes on_start fire once, from the first body chunk or, for an empty 200, after perform
  // succeeds.
  bool started = false;
  bool too_large = false;
  bool headers_too_large = false;
  // Of the answer being read:
  std::uint64_t header_bytes = 0;
  long ended_status = 0;  // an answer other than 200, ended after its headers
  std::string location;
};

// prefix must already be lower-case, since only text is folded; "Location:" and "LOCATION:" both
// match "location:".
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Strips blanks and the header line's CR LF from a value; an all-blank value gives an empty
// string, which the loop treats as no Location.
std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Every answer other than 200 ends as soon as its headers are in, before a
// byte of its body is read: an error page, a partial answer or a redirect
// body can be endless. Redirects are followed by the caller.
std::size_t on_header(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // The count is reset by the loop before each perform. Returning 0 makes libcurl fail with a
  // write error, which error_text explains through headers_too_large.
  t.header_bytes += size;
  if (t.header_bytes > kMaxHeaderBytes) {
    t.headers_too_large = true;
    return 0;
  }
  const std::string_view line(data, size);
  if (starts_with_ignoring_case(line, "location:")) {
    // 9 is the length of "location:"; when an answer carries several Location lines, the last one
    // wins.
    t.location = trimmed(line.substr(9));
    return size;
  }
  // Only the blank line ending a header block leads to the status decision below; by then libcurl
  // holds this answer's status code.
  if (line != "\r\n" && line != "\n") return size;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 200) {
    // A 200 announcing more than the limit is refused before its body. Only
    // here: any other answer's length says nothing, as its body is never read.
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && static_cast<std::uint64_t>(length) > t.request->max_bytes) {
      t.too_large = true;
      return 0;
    }
    return size;
  }
  // A Location seen on an interim answer must not be taken as the final answer's.
  if (status >= 100 && status < 200) {
    // An interim answer: the real one follows.
    t.location.clear();
    return size;
  }
  // Any other final status, redirect or error, is left for the loop. Returning 0 aborts perform
  // with a write error, which the loop sets aside because ended_status is non-zero.
  t.ended_status = status;
  return 0;
}

bool is_redirect(long status) {
  // Other 3xx codes such as 300 or 304 are not followed; they end the request as an HTTP error.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location header's address, relative ones taken against `base`.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

// Reads the announced length when the body begins, after this answer's headers are parsed; a
// negative value means no length was announced.
void start_once(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t.request->on_start) t.request->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // A second guard: bytes of any answer other than 200 are refused.
  if (status != 200) return CURL_WRITEFUNC_ERROR;
  start_once(t);
  // The bytes received count, whatever length was announced.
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
  // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; the callback runs because
  // CURLOPT_NOPROGRESS is turned off.
  return t.request->cancel && t.request->cancel->load() ? 1 : 0;
}

std::string size_text(std::uint64_t bytes) {
  // Whole mebibytes, rounded down: 1572864 shows as 1 MB, and anything below 1048576 is shown in
  // bytes.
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
  // Time-outs, size limits, cancellation and certificate failures get their own texts. A write
  // error without either size flag, and every other code, falls through to the generic network
  // text.
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "更新サーバーから時間内に応答がありませんでした（timed out）。";
    case CURLE_WRITE_ERROR:
      if (t.headers_too_large) return "更新サーバーの応答ヘッダーが大きすぎるため中止しました。";
      if (t.too_large) {
        return "ダウンロードするファイルが大きすぎるため中止しました（上限 " + size_text(t.request->max_bytes) + "）。";
      }
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      return "アプリの終了により更新を中止しました。";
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

bool is_https_url(std::string_view url) { return starts_with_ignoring_case(url, "https://"); }

std::expected<std::string, std::string> https_get(const HttpsGet& request) {
  if (!is_https_url(request.url)) {
    return std::unexpected(std::string("HTTPS ではない取得先は使えないため中止しました。"));
  }
  // Initialised once per process on the first call; if that fails, this and every later call fails
  // at the next check.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(initialised ? curl_easy_init() : nullptr, curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("更新サーバーに接続する準備ができませんでした（network）。"));

  Transfer t;
  t.request = &request;
  t.curl = curl.get();
  char detail[CURL_ERROR_SIZE] = {};
  const std::string agent = "TavrelOrrin/" + std::string(kAppVersion);
  CURL* c = curl.get();
  // Only https is allowed on this handle, and libcurl's own redirect following is off so that the
  // loop can check each Location itself.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // TLS 1.2 is the lowest version accepted.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  // Keeps libcurl from using signals for its time-outs and name lookups.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // Together with LOW_SPEED_TIME: fewer than one byte a second for stall_timeout seconds ends the
  // transfer as a time-out.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  // libcurl writes its failure detail here; it is emptied before each perform so that a stale
  // message from an earlier hop is never shown.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  // The time-out covers the redirects too.
  const auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    // Each hop gets only the time left. With total_timeout 10 s and a redirect answered after 3 s,
    // the next perform runs with a limit of about 7000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(error_text(CURLE_OPERATION_TIMEDOUT, t, nullptr));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    t.header_bytes = 0;
    t.ended_status = 0;
    t.location.clear();
    detail[0] = '\0';
    const CURLcode code = curl_easy_perform(c);
    // Tested before code, because a stopped non-200 answer also ends perform with a write error;
    // here that error means an HTTP status, not a failure.
    if (t.ended_status != 0) {
      if (!is_redirect(t.ended_status) || t.location.empty()) {
        return std::unexpected("更新サーバーが HTTP " + std::to_string(t.ended_status) + " を返しました。");
      }
      if (redirects == kMaxRedirects) return std::unexpected(std::string("更新サーバーの転送が多すぎるため中止しました。"));
      auto next = resolve_location(url, t.location);
      // A relative location stays https through its base, but an absolute http one is refused, as
      // is one libcurl cannot parse.
      if (!next || !is_https_url(*next)) {
        return std::unexpected(std::string("更新サーバーが HTTPS 以外の場所へ転送しようとしたため中止しました。"));
      }
      url = std::move(*next);
      continue;
    }
    if (code != CURLE_OK) return std::unexpected(error_text(code, t, detail));
    // By this point on_start has fired on every 200, including one whose body is empty.
    start_once(t);  // an empty body still starts
    return std::move(t.body);
  }
}

}  // namespace tavrel::host
