/*
 * Reads the update manifest and version numbers, and checks a signature's trusted comment against
 * what is offered. read_manifest validates the JSON from top to bottom: it needs a parseable
 * version and accepts an optional text date and notes. It builds an UpdateOffer only when
 * platforms holds this build's key. parse_version and compare_versions give semantic-version
 * syntax and ordering over a numeric core and dot-separated pre-release parts. file_name_of and
 * check_trusted_comment together tie a signature to the offered version, the bundle's file name
 * and this platform.
 */
#include "host/updater/manifest.hpp"

#include <charconv>

#include "platform/json.hpp"

namespace tavrel::host {

namespace {

// Empty parts are kept, so "1..2" gives "1", "" and "2"; an empty text gives one empty part, which
// callers then reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A text that may be missing or null; false when it is something else.
bool read_optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  // Missing and null both leave out untouched and count as valid.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// "NAME-linux-x86_64" names the platform "linux-x86_64".
bool file_names_platform(std::string_view file, std::string_view platform) {
  // The character before the platform must be a dash: "b-linux-x86_64" passes, while
  // "blinux-x86_64" and a bare "linux-x86_64" fail.
  return file.size() > platform.size() && file.ends_with(platform) && file[file.size() - platform.size() - 1] == '-';
}

}  // namespace

std::string_view current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // Only the first dash separates core from pre-release; later dashes are allowed characters
  // within pre-release parts.
  auto dash = text.find('-');
  auto core = text.substr(0, dash);
  for (auto part : split(core, '.')) {
    // No leading zeros, as semantic versions have none.
    if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned long n = 0;
    // from_chars still rejects digit strings too large for unsigned long.
    if (std::from_chars(part.data(), part.data() + part.size(), n).ec != std::errc{}) return std::nullopt;
    v.core.push_back(n);
  }
  if (v.core.size() != 3) return std::nullopt;
  if (dash != std::string_view::npos) {
    // '+' is outside the allowed set, so build metadata such as "1.0.0-rc+b" fails; without a dash
    // it fails in the core instead.
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                              std::string_view::npos) {
        return std::nullopt;
      }
      v.pre_release.emplace_back(part);
    }
  }
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  // The vector comparison takes the three numbers from left to right.
  if (auto c = a.core <=> b.core; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Example: in 1.0.0-alpha.1 against 1.0.0-alpha.beta, a number ranks below text, so the first is
  // lower; rc.2 ranks below rc.10 because the shorter digit string is the smaller.
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const auto& x = a.pre_release[i];
    const auto& y = b.pre_release[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared parts are equal, the longer list ranks higher, so 1.0.0-alpha < 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::expected<ManifestReading, std::string> read_manifest(std::string_view text, std::string_view platform) {
  auto fail = [](std::string_view why) {
    return std::unexpected("更新情報（latest.json）を読み取れませんでした: " + std::string(why));
  };
  auto doc = parse_json(text);
  if (!doc) return fail("JSON ではありません");
  if (!doc->is_object()) return fail("JSON オブジェクトではありません");
  auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return fail("version がありません");
  ManifestReading reading;
  reading.version = version->get<std::string>();
  if (!parse_version(reading.version)) return fail("version 「" + reading.version + "」はバージョン番号ではありません");
  if (!read_optional_text(*doc, "pub_date", reading.date)) return fail("pub_date が文字列ではありません");
  if (!read_optional_text(*doc, "notes", reading.notes)) return fail("notes が文字列ではありません");
  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return fail("platforms がありません");
  // No entry for this platform is not an error: the reading then has a version but no offer.
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) return reading;
  if (!entry->is_object()) return fail(std::string(platform) + " がオブジェクトではありません");
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    return fail(std::string(platform) + " に url と signature がありません");
  }
  reading.offer =
      UpdateOffer{reading.version, reading.date, reading.notes, url->get<std::string>(), signature->get<std::string>()};
  return reading;
}

std::string file_name_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  auto slash = url.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(url.substr(slash + 1));
}

std::expected<void, std::string> check_trusted_comment(std::string_view comment, std::string_view version,
                                                       std::string_view file, std::string_view platform) {
  // A word named twice matches nothing.
  std::optional<std::string_view> signed_version, signed_file, signed_platform;
  auto take = [](std::optional<std::string_view>& slot, std::string_view value) {
    slot = slot ? std::string_view() : value;
  };
  // Words are split on single spaces, and words without a known prefix are ignored, so other words
  // may follow.
  for (auto word : split(comment, ' ')) {
    if (word.starts_with("version:")) {
      take(signed_version, word.substr(8));
    } else if (word.starts_with("file:")) {
      take(signed_file, word.substr(5));
    } else if (word.starts_with("platform:")) {
      take(signed_platform, word.substr(9));
    }
  }
  // A platform word is optional; the version and file words are not.
  if (!signed_version || !signed_file) {
    return std::unexpected(
        "更新ファイルの署名にバージョンとファイル名がありません（信頼済みコメント: " + std::string(comment) + "）。");
  }
  if (*signed_version != version) {
    return std::unexpected("署名されたバージョン（" + std::string(*signed_version) + "）が、提供されたバージョン（" +
                           std::string(version) + "）と一致しません。");
  }
  if (*signed_file != file) {
    return std::unexpected("署名されたファイル名（" + std::string(*signed_file) + "）が、提供されたファイル（" +
                           std::string(file) + "）と一致しません。");
  }
  if (signed_platform) {
    if (*signed_platform != platform) {
      return std::unexpected("署名された環境（" + std::string(*signed_platform) + "）が、この環境（" +
                             std::string(platform) + "）と一致しないため、インストールしません。");
    }
  } else if (!file_names_platform(*signed_file, platform)) {
    return std::unexpected("更新ファイルの署名に、この環境（" + std::string(platform) +
                           "）向けであることが書かれていないため、インストールしません。");
  }
  return {};
}

}  // namespace tavrel::host
