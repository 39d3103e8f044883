// The per-installation secret and the keyed identifiers made with it.
//
// Nothing that identifies a patient, a prescription or a pharmacy is kept:
// wherever the application must recognise one again it keeps an HMAC-SHA256
// of the identifying material under a 32-byte secret that exists only in this
// installation's key file. Identifiers that are written to disk are keyed over
// a message that begins with the storage tag and a kind word, so that an
// identifier of one kind can never equal one of another kind.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/inventory_errors.hpp"
#include "platform/crypto.hpp"

namespace tavrel {

using SecretKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kSecretKeyFileName = "inventory_patient_key.bin";

// The storage tag and the kind words of stored identifiers.
inline constexpr std::string_view kStorageTag = "inventory-prediction-storage:v1:";
inline constexpr std::string_view kPatientKind = "patient:";
inline constexpr std::string_view kEpisodeKind = "episode:";
inline constexpr std::string_view kEventKind = "event:";
inline constexpr std::string_view kEventIdentityKind = "event-identity:";
inline constexpr std::string_view kReceiptFileKind = "receipt-file:";
inline constexpr std::string_view kPharmacyKind = "pharmacy:";

// HMAC-SHA256 of the message bytes under the key as 64 lower-case
// hexadecimal digits. Never fails.
std::string hmac_hex(std::span<const std::uint8_t> key, std::string_view message);

// The keyed identifier of a stored value: hmac_hex of the storage tag, the
// kind word and the material, with nothing in between.
std::string storage_key(std::span<const std::uint8_t> key, std::string_view kind, std::string_view material);
// The same under a key prepared once for many identifiers.
std::string storage_key(const HmacSha256& hmac, std::string_view kind, std::string_view material);

// The key file in the application data folder; nothing is created.
Result<std::filesystem::path> key_path();

// Writes 32 new random bytes as the whole key file (owner-only access),
// creating missing folders above it, and returns them.
Result<SecretKey> create_secret_key_at(const std::filesystem::path& path);

// The installation's key; created only when the file does not exist yet, and
// replaced when the file does not hold exactly 32 bytes. A file that exists but
// cannot be read is an error, never silently replaced: a new key would make
// every stored identifier unmatchable.
Result<SecretKey> load_or_create_secret_key();

// The key its file holds now, for work done ahead of a load_or_create_secret_key
// that follows; none when the file is missing, unreadable or not a key.
// Nothing is created.
std::optional<SecretKey> existing_secret_key();

// Replaces the key unconditionally (the prediction reset).
Result<SecretKey> regenerate_secret_key();

}  // namespace tavrel
