// Fixed translations between the prediction area's warnings and the claims
// area's warnings. Every one keeps the message.
#pragma once

#include "records/errors.hpp"
#include "records/inventory_errors.hpp"

namespace tavrel {

// Claims warning into prediction warning: count, message and file name kept,
// the target name dropped.
InventoryWarning inventory_warning_from_safe_warning(const SafeWarning& warning);

// Prediction warning into claims warning: count, message and file name kept,
// no target name.
SafeWarning safe_warning_from_inventory_warning(const InventoryWarning& warning);

}  // namespace tavrel
