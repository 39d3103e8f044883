// Keeping the saved claims datasets free of repeated claims files and of other
// pharmacies' data: keyed file and pharmacy fingerprints, the inspection of a
// selection, the pharmacy check and the import statistics of a batch.
#pragma once

#include <functional>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "claims/stored_event.hpp"
#include "claims/parser.hpp"
#include "claims/claims_dataset.hpp"

namespace tavrel {

// Keyed fingerprint of a claims file's raw bytes (any name, any folder).
std::string receipt_file_fingerprint(std::span<const std::uint8_t> key, std::string_view bytes);
// The same of a file already read, from its digest.
std::string receipt_file_fingerprint(std::span<const std::uint8_t> key, const ClaimsText& claims);
// Keyed fingerprint of a pharmacy's identity material.
std::string pharmacy_fingerprint(std::span<const std::uint8_t> key, std::string_view material);

struct ReceiptImportInspection {
  std::vector<std::string> unique_file_paths;
  std::vector<std::string> new_file_paths;
  std::vector<std::string> new_file_fingerprints;
  std::vector<StoredInventoryEvent> existing_events;
  std::uint64_t duplicate_file_count = 0;
};

Result<ReceiptImportInspection> inspect_receipt_file_import(const std::vector<std::string>& paths,
                                                                   std::span<const std::uint8_t> key,
                                                                   const std::filesystem::path& dataset_dir);

// The inspection in two halves, for a caller that reads the selection before
// the saved datasets are at hand: the selection's files by fingerprint, a
// file whose content came earlier in the selection left out ...
struct SelectionFingerprints {
  std::vector<std::string> unique_file_paths;
  std::vector<std::string> unique_file_fingerprints;
  std::uint64_t repeated_file_count = 0;
};
Result<SelectionFingerprints> fingerprint_selection(const std::vector<std::string>& paths,
                                                           std::span<const std::uint8_t> key);
// The same over files already read (it cannot fail then).
SelectionFingerprints fingerprint_selection(std::span<const ClaimsText> files, std::span<const std::uint8_t> key);
// ... and those files against the saved datasets (oldest first).
ReceiptImportInspection inspect_fingerprinted_selection(SelectionFingerprints selection,
                                                        const std::vector<ReceiptDataset>& saved);
// The same over datasets already loaded (oldest first).
Result<ReceiptImportInspection> inspect_receipt_file_import(const std::vector<std::string>& paths,
                                                                   std::span<const std::uint8_t> key,
                                                                   const std::vector<ReceiptDataset>& saved);

// The one pharmacy of the selection (absent when no file names one), checked
// against the pharmacy fingerprints of every saved dataset.
Result<std::optional<std::string>> verify_receipt_pharmacy_fingerprint(const std::vector<std::string>& paths,
                                                                              std::span<const std::uint8_t> key,
                                                                              const std::filesystem::path& dataset_dir);

// The selected files read once each, in selection order, with the one
// pharmacy they name (absent when no file names one): the first file that
// cannot be read or whose lines before its YK record do not read fails, and
// so do several pharmacies.
struct ClaimsSelection {
  std::vector<ClaimsText> files;
  std::optional<std::string> pharmacy;
};
Result<ClaimsSelection> read_claims_selection(const std::vector<std::string>& paths,
                                                     std::span<const std::uint8_t> key);

// The files of `files` at `paths` (each path once among them), in the order
// of `paths`.
std::vector<const ClaimsText*> claims_at(std::span<const ClaimsText> files, const std::vector<std::string>& paths);

// The two halves of the check, for callers that load the datasets once:
// the selection's own fingerprint (several pharmacies fail here) ...
Result<std::optional<std::string>> selection_pharmacy_fingerprint(const std::vector<std::string>& paths,
                                                                         std::span<const std::uint8_t> key);
// ... and whether the saved fingerprints admit it.
Result<void> check_pharmacy_against_saved(const std::string& fingerprint,
                                                 const std::vector<std::string>& saved_fingerprints);
// The same against every dataset file of the folder, as the listing reads
// them: none is passed over, so another pharmacy's files cannot slip in past
// an odd file.
Result<void> check_pharmacy_against_saved_files(const std::string& fingerprint,
                                                const std::filesystem::path& dataset_dir);

ReceiptImportSummary receipt_import_summary(const std::vector<StoredInventoryEvent>& new_events,
                                            const std::vector<StoredInventoryEvent>& existing_events,
                                            std::uint64_t duplicate_file_count, bool pharmacy_verified);
// The same with the existing events where they lie, in the same order.
ReceiptImportSummary receipt_import_summary(const std::vector<StoredInventoryEvent>& new_events,
                                            std::span<const StoredInventoryEvent* const> existing_events,
                                            std::uint64_t duplicate_file_count, bool pharmacy_verified);

// The same over existing events that are a merge (one per identity key, in
// ascending key order): each new event is looked up among them.
ReceiptImportSummary receipt_import_summary_over_merged(const std::vector<StoredInventoryEvent>& new_events,
                                                        std::span<const StoredInventoryEvent* const> merged,
                                                        std::uint64_t duplicate_file_count, bool pharmacy_verified);
// The same with the existing events asked for by identity key: the content
// key of the existing event of that identity, none when there is none.
using ExistingContentOf = std::function<const EventKey*(const EventKey& identity)>;
ReceiptImportSummary receipt_import_summary_with(const std::vector<StoredInventoryEvent>& new_events,
                                                 const ExistingContentOf& content_of,
                                                 std::uint64_t duplicate_file_count, bool pharmacy_verified);

}  // namespace tavrel
