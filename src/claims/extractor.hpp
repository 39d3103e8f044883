// Claims files into dispensing events: one InventoryEvent per drug line (IY)
// of every file, with keyed patient and episode identifiers, claims month,
// dispensing date, quantity, days supply, usage type and classification.
//
// Patient and prescription material is keyed at once under the installation's
// secret; nothing of it leaves this module in the clear. Extraction never
// fails as a whole: an unusable file is an error entry, unusable lines are
// counted and reported once per file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/inventory_errors.hpp"
#include "claims/inventory_event.hpp"
#include "claims/drug_master.hpp"
#include "claims/parser.hpp"

namespace tavrel {

// The fields of one claims line.
using CsvFields = std::span<const std::string_view>;

struct ExtractionResult {
  std::vector<InventoryEvent> events;      // file order, then line order
  std::vector<InventoryWarning> warnings;  // per file, then the drug-master warning
  std::vector<Error> errors;      // one per unusable file
  std::uint64_t processed_file_count = 0;  // files read and decoded
  std::uint64_t line_count = 0;            // lines of all decoded files
};

// The files already read, in the order given.
ExtractionResult extract_events(std::span<const ClaimsText* const> files, const std::optional<DrugMaster>& drug_master,
                                std::span<const std::uint8_t> secret_key);
// The files at `paths`: one that cannot be read is an error entry.
ExtractionResult extract_events(const std::vector<std::string>& paths, const std::optional<DrugMaster>& drug_master,
                                std::span<const std::uint8_t> secret_key);

// The first date among the fields (eight digits, an era letter H/R and six
// digits, or six digits read as a Reiwa-style two-digit year + 2018). With a
// claims month only a date within 370 days of that month's first day counts.
std::optional<Date> find_date_in_row(CsvFields fields, const std::optional<std::string>& claims_month);

// The trimmed text as a signed 64-bit decimal integer (optional sign), only
// when greater than zero.
std::optional<std::int64_t> parse_positive_i64(std::string_view text);

// Trimmed non-empty values of fields 4 to 16 of an RE line, in field order,
// into `material` (emptied first; its buffer reused from line to line).
void patient_material_from_re(CsvFields fields, std::vector<std::string_view>& material);

// Trimmed values of fields 1, 2, 3, 4, 6, 7 and 8 of a CZ line that exist,
// empty values kept, into `material` likewise.
void cz_identity_material(CsvFields fields, std::vector<std::string_view>& material);

// Re-keys freshly extracted events into the storage key space, in place:
// patient and episode keys, then the content key (of the dedup material with
// the new patient key) and the identity key (new keys, drug code, ordinal).
void normalize_extracted_events_for_storage(std::vector<InventoryEvent>& events,
                                            std::span<const std::uint8_t> secret_key);

// The same in two steps, for a caller that needs the content keys of only
// some events: first the patient, episode and identity keys of every event,
// then the content key of each event at `positions` that has none.
void normalize_extracted_event_identities(std::vector<InventoryEvent>& events,
                                          std::span<const std::uint8_t> secret_key);
void assign_storage_content_keys(std::vector<InventoryEvent>& events, std::span<const std::size_t> positions,
                                 std::span<const std::uint8_t> secret_key);

}  // namespace tavrel
