// Keeping the saved claims datasets free of repeated claims files and of other
// pharmacies' data: keyed file and pharmacy fingerprints, the inspection of a
// selection, the pharmacy check and the import statistics of a batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/errors.hpp"
#include "inventory_prediction/stored_event.hpp"
#include "receipt/receipt_dataset.hpp"

namespace tavrel {

// Keyed fingerprint of a claims file's raw bytes (any name, any folder).
std::string receipt_file_fingerprint(std::span<const std::uint8_t> key, std::string_view bytes);
// Keyed fingerprint of a pharmacy's identity material.
std::string pharmacy_fingerprint(std::span<const std::uint8_t> key, std::string_view material);

struct ReceiptImportInspection {
  std::vector<std::string> unique_file_paths;
  std::vector<std::string> new_file_paths;
  std::vector<std::string> new_file_fingerprints;
  std::vector<StoredInventoryEvent> existing_events;
  std::uint64_t duplicate_file_count = 0;
};

CommandResult<ReceiptImportInspection> inspect_receipt_file_import(const std::vector<std::string>& paths,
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
CommandResult<SelectionFingerprints> fingerprint_selection(const std::vector<std::string>& paths,
                                                           std::span<const std::uint8_t> key);
// ... and those files against the saved datasets (oldest first).
ReceiptImportInspection inspect_fingerprinted_selection(SelectionFingerprints selection,
                                                        const std::vector<ReceiptDataset>& saved);
// The same over datasets already loaded (oldest first).
CommandResult<ReceiptImportInspection> inspect_receipt_file_import(const std::vector<std::string>& paths,
                                                                   std::span<const std::uint8_t> key,
                                                                   const std::vector<ReceiptDataset>& saved);

// The one pharmacy of the selection (absent when no file names one), checked
// against the pharmacy fingerprints of every saved dataset.
CommandResult<std::optional<std::string>> verify_receipt_pharmacy_fingerprint(const std::vector<std::string>& paths,
                                                                              std::span<const std::uint8_t> key,
                                                                              const std::filesystem::path& dataset_dir);

// The two halves of the check, for callers that load the datasets once:
// the selection's own fingerprint (several pharmacies fail here) ...
CommandResult<std::optional<std::string>> selection_pharmacy_fingerprint(const std::vector<std::string>& paths,
                                                                         std::span<const std::uint8_t> key);
// ... and whether the saved fingerprints admit it.
CommandResult<void> check_pharmacy_against_saved(const std::string& fingerprint,
                                                 const std::vector<std::string>& saved_fingerprints);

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

}  // namespace tavrel
