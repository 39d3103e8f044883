// The stored dispensing events of claims files that a claims dataset keeps.
#pragma once

#include <optional>
#include <span>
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
  // False when no event could be made at all (no secret key).
  bool extracted = false;
};

// The events of claims files already read. Never fails: a key that cannot
// be had becomes a warning appended to `warnings`, and so does every
// warning of the extraction.
DatasetEvents build_dataset_events(std::span<const ClaimsText* const> files,
                                   const std::optional<DrugMaster>& drug_master, std::vector<SafeWarning>& warnings);

}  // namespace tavrel
