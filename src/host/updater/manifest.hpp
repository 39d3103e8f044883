// The update manifest ("latest.json") and the rules for what it may offer.
//
//   {"version": "0.1.9", "pub_date": "2026-12-01T09:00:00+09:00", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://.../tavrelorrin-0.1.9-linux-x86_64",
//                                   "signature": "<the text of the .minisig file>"}}}
//
// "pub_date" and "notes" may be missing or null. A bundle's signature must
// carry the trusted comment "version:0.1.9 file:tavrelorrin-0.1.9-linux-x86_64"
// (other words may follow): the version the manifest offers and the last part
// of the bundle's address, so that neither an older signed bundle nor a
// relabelled one is accepted. The signed words also name the platform, so
// that a bundle signed for another machine cannot be offered under this
// one's entry: a word "platform:linux-x86_64", or else a file name ending in
// "-linux-x86_64".
#pragma once

#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::host {

// This build's key in the manifest's "platforms".
std::string_view current_platform();

// "MAJOR.MINOR.PATCH" with an optional "-pre.release" part, ordered as
// semantic versions are. Nothing when the text is not such a version.
struct Version {
  std::vector<unsigned long> core;
  std::vector<std::string> pre_release;
};
std::optional<Version> parse_version(std::string_view text);
std::strong_ordering compare_versions(const Version& a, const Version& b);

struct UpdateOffer {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;        // the bundle's address for this platform
  std::string signature;  // the minisign signature text of the bundle
};

struct ManifestReading {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  // The offer for `platform`; nothing when the manifest has none.
  std::optional<UpdateOffer> offer;
};

std::expected<ManifestReading, std::string> read_manifest(std::string_view text, std::string_view platform);

// The last part of an address's path, without query or fragment.
std::string file_name_of(std::string_view url);

// Checks that the signed trusted comment names the offered version and file,
// and this platform.
std::expected<void, std::string> check_trusted_comment(std::string_view comment, std::string_view version,
                                                       std::string_view file, std::string_view platform);

}  // namespace tavrel::host
