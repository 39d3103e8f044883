// The adopted-drug export: selected claims files (and saved datasets) into the
// anonymised marketplace CSV, with the pharmacy's stock index, a history
// entry and a new saved claims dataset for the claims files not stored before.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "adopted_drugs/anonymizer.hpp"
#include "adopted_drugs/export_records.hpp"
#include "claims/drug_master.hpp"
#include "claims/parser.hpp"
#include "claims/source_kind.hpp"

namespace tavrel {

// Command `anonymize_and_export_market_csv`.
Result<ConversionResult> anonymize_and_export_market_csv(
    std::vector<std::string> file_paths, SourceKind source_kind, std::string output_dir, bool include_quantity_stats,
    bool csv_with_bom, std::optional<std::string> drug_master_path,
    std::optional<std::vector<std::string>> saved_dataset_ids);

// Rows of claims files already read, for a new dataset. Never fails.
AdoptedRows build_adopted_rows_for_dataset(std::span<const ClaimsText* const> files,
                                           const std::optional<DrugMaster>& drug_master, bool include_quantity_stats);

// Fills blank indexes from the newest stock snapshot: by YJ code first, then
// by claims code. A snapshot that cannot be read becomes a warning.
void apply_stock_indexes_to_adopted_rows(std::vector<AdoptedDrugRow>& rows, std::vector<SafeWarning>& warnings);

}  // namespace tavrel
