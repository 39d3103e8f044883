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

// The inspection in two halves, the selection read before the saved
// datasets are at hand: the selection's files by fingerprint, a file whose
// content came earlier in the selection left out ...
struct SelectionFingerprints {
  std::vector<std::string> unique_file_paths;
  std::vector<std::string> unique_file_fingerprints;
  std::uint64_t repeated_file_count = 0;
};
SelectionFingerprints fingerprint_selection(std::span<const ClaimsText> files, std::span<const std::uint8_t> key);
// ... and those files against the saved datasets (oldest first).
ReceiptImportInspection inspect_fingerprinted_selection(SelectionFingerprints selection,
                                                        const std::vector<ReceiptDataset>& saved);
// The pharmacy check's second half (the selection's own fingerprint, where
// several pharmacies fail, is the claims intake's): whether the saved
// fingerprints admit it.
Result<void> check_pharmacy_against_saved(const std::string& fingerprint,
                                                 const std::vector<std::string>& saved_fingerprints);
// The same against every dataset file of the folder, as the listing reads
// them: none is passed over, so another pharmacy's files cannot slip in past
// an odd file.
Result<void> check_pharmacy_against_saved_files(const std::string& fingerprint,
                                                const std::filesystem::path& dataset_dir);

// The saved events a new dataset's events are compared with, asked for by
// identity key: the content key of the saved event of that identity (the
// later one where the saved events repeat it), none when there is none.
using ExistingContentOf = std::function<const EventKey*(const EventKey& identity)>;
// That lookup over stored events where they lie, in the order the later one
// wins in; they must outlive it.
ExistingContentOf existing_contents_of(std::span<const StoredInventoryEvent* const> events);
// The same over a merge (one event per identity key, in ascending key
// order), looked up where it lies.
ExistingContentOf existing_contents_of_merge(std::span<const StoredInventoryEvent* const> merged);

// The import statistics of a new dataset's events against the saved ones.
ReceiptImportSummary receipt_import_summary(const std::vector<StoredInventoryEvent>& new_events,
                                            const ExistingContentOf& content_of, std::uint64_t duplicate_file_count,
                                            bool pharmacy_verified);

}  // namespace tavrel
