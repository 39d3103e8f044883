// The stored dispensing events of claims files that a claims dataset keeps.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "claims/stored_event.hpp"
#include "claims/drug_master.hpp"
#include "claims/parser.hpp"

namespace tavrel {

struct DatasetEvents {
  // At most one event per merge key (a later one replaces an earlier one),
  // in ascending key order.
  std::vector<StoredInventoryEvent> events;
  // Base names of the files whose events could not be read.
  std::vector<std::string> failed_file_names;
  // False when no event could be made at all (no secret key).
  bool extracted = false;
};

// Never fails: every problem becomes a warning appended to `warnings`.
DatasetEvents build_dataset_events(const std::vector<std::string>& paths, const std::optional<DrugMaster>& drug_master,
                                   std::vector<SafeWarning>& warnings);
// The same of files already read.
DatasetEvents build_dataset_events(std::span<const ClaimsText* const> files,
                                   const std::optional<DrugMaster>& drug_master, std::vector<SafeWarning>& warnings);

std::vector<StoredInventoryEvent> build_inventory_events_for_dataset(const std::vector<std::string>& paths,
                                                                     const std::optional<DrugMaster>& drug_master,
                                                                     std::vector<SafeWarning>& warnings);

}  // namespace tavrel
