/*
 * Runs the updater's steps over the settings and two held results: check fetches the manifest and
 * keeps its offer in found_, download fetches and verifies that offer's bundle into
 * verified_bundle_, and install writes it over the program and then clears both. A failed check
 * leaves no earlier offer behind, and a failed download leaves no earlier bundle.
 */
#include "host/updater/updater.hpp"

#include "host/updater/executable_format.hpp"
#include "host/updater/https_get.hpp"
#include "host/updater/install_record.hpp"
#include "host/updater/program_file.hpp"
#include "records/app_data.hpp"

namespace tavrel::host {

// The program's path is read here, while the running file is still this build; when that fails,
// the reason goes into program_error, and download and install answer with it.
UpdaterSettings release_updater_settings(std::vector<std::string> endpoints, const MinisignPublicKey& key) {
  UpdaterSettings s;
  s.endpoints = std::move(endpoints);
  s.key = key;
  s.current_version = std::string(kAppVersion);
  s.platform = std::string(current_platform());
  if (auto program = running_program_path()) {
    s.program = std::move(*program);
  } else {
    s.program_error = program.error();
  }
  return s;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() {
  // Both are cleared first, so a check that fails or finds nothing leaves nothing for download or
  // install.
  found_.reset();
  verified_bundle_.reset();
  auto current = parse_version(settings_.current_version);
  if (!current)
    return std::unexpected("このプログラムのバージョン「" + settings_.current_version + "」を読み取れません。");
  // This text is the answer when there are no endpoints; otherwise the answer is the last failed
  // fetch's text. Only a failed fetch moves on to the next endpoint, so the first endpoint that
  // answers decides the check.
  std::string last_error = "更新情報の取得先がありません。";
  for (const auto& endpoint : settings_.endpoints) {
    HttpsGet get;
    get.url = endpoint;
    get.total_timeout = settings_.check_timeout;
    get.connect_timeout = settings_.check_timeout;
    get.max_bytes = settings_.max_manifest_bytes;
    get.ca_file = settings_.ca_file;
    get.cancel = &cancel_;
    auto body = https_get(get);
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto manifest = TRY(read_manifest(*body, settings_.platform));
    // A result of zero or below means the offered version is not strictly newer, which answers no
    // update rather than an error.
    if (compare_versions(*parse_version(manifest.version), *current) <= 0) return std::nullopt;
    // Installed before and restarted into, yet still the old version: the
    // bundle is at fault, and installing it again would only repeat that.
    if (!installed_here_ && !settings_.program.empty()) {
      if (auto stuck = unapplied_update(settings_.program, settings_.current_version); stuck == manifest.version) {
        return std::unexpected("バージョン " + manifest.version + " の更新はインストール済みですが、再起動した" +
                               "プログラムはバージョン " + settings_.current_version + " のままです。更新ファイルに" +
                               "問題があるため、同じ更新はもう一度インストールしません。提供元にお問い合わせください。");
      }
    }
    if (!manifest.offer) {
      return std::unexpected("バージョン " + manifest.version + " には、この環境（" + settings_.platform +
                             "）向けの更新ファイルがありません。");
    }
    found_ = std::move(manifest.offer);
    return AvailableUpdate{found_->version, found_->date, found_->notes, settings_.current_version};
  }
  return std::unexpected(last_error);
}

std::expected<void, std::string> Updater::download(const std::optional<std::string>& version,
                                                   const DownloadEvents& events) {
  // Cleared first, so a failed download leaves nothing installable, not even a bundle that was
  // verified earlier.
  verified_bundle_.reset();
  if (!found_) return std::unexpected(std::string("インストールできる更新がありません。先に更新を確認してください。"));
  const UpdateOffer& offer = *found_;
  if (version && *version != offer.version) {
    return std::unexpected("確認した更新（" + offer.version + "）とは別のバージョン（" + *version +
                           "）が指定されました。");
  }
  // Refuse before downloading what could not be installed.
  if (settings_.program.empty()) return std::unexpected(settings_.program_error);
  TRY(check_program_replaceable(settings_.program));
  auto current = parse_version(settings_.current_version);
  // Checked again before anything is fetched; a version that cannot be read is refused in the same
  // way.
  if (!current || compare_versions(*parse_version(offer.version), *current) <= 0) {
    return std::unexpected("バージョン " + offer.version + " は現在のバージョン " + settings_.current_version +
                           " より新しくないため、インストールしません。");
  }

  HttpsGet get;
  get.url = offer.url;
  get.total_timeout = settings_.download_timeout;
  // The connection gets the check's time-out, while the whole transfer gets the download's (thirty
  // minutes by default, capped at 256 MiB).
  get.connect_timeout = settings_.check_timeout;
  get.max_bytes = settings_.max_bundle_bytes;
  get.ca_file = settings_.ca_file;
  get.on_start = events.started;
  get.on_chunk = events.progress;
  get.cancel = &cancel_;
  auto bundle = TRY(https_get(get));
  // This fires once the body is in but before verification, so the page's Finished event can come
  // before a failure answer.
  if (events.finished) events.finished();

  auto comment = TRY(verify_minisign(bundle, offer.signature, settings_.key));
  // The signed trusted comment is checked against the offer's version, the file name in its URL
  // and the platform.
  if (auto named = check_trusted_comment(comment, offer.version, file_name_of(offer.url), settings_.platform);
      !named) {
    return std::unexpected(named.error());
  }
  TRY(check_executable_format(bundle, settings_.platform));
  verified_bundle_ = std::move(bundle);
  return {};
}

std::expected<void, std::string> Updater::install() {
  // Only a download that had found_ sets verified_bundle_, and install clears both together, so
  // found_ is present below.
  if (!verified_bundle_) {
    return std::unexpected(std::string("インストールできる更新がありません。先に更新をダウンロードしてください。"));
  }
  if (settings_.program.empty()) return std::unexpected(settings_.program_error);
  if (auto replaced = replace_program(settings_.program, *verified_bundle_, settings_.platform); !replaced) {
    return std::unexpected(replaced.error());
  }
  record_installed_update(settings_.program, found_->version, settings_.current_version);
  // A later check in this process then does not take its still-old version for an update that
  // failed to apply.
  installed_here_ = true;
  // Installed once; a second install would need a new check.
  verified_bundle_.reset();
  found_.reset();
  return {};
}

}  // namespace tavrel::host
