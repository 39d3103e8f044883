// Fixed translations between the prediction area's errors and warnings and
// the shell's and claims area's records. Every one keeps the message.
#pragma once

#include "app/errors.hpp"
#include "inventory_prediction/inventory_errors.hpp"

namespace tavrel {

// The answer of a command that ends with a prediction error: the message
// kept, the file name dropped, the code taken from a fixed table.
Error command_error_from_inventory_error(const InventoryError& error);

// A failure of the claims area (a claims path check, the drug master load)
// recorded as a prediction error: message and file name kept; the one code
// the prediction area lacks, PERMISSION_DENIED, becomes READ_FAILED.
InventoryError inventory_error_from_safe_error(const SafeError& error);

// Claims warning into prediction warning: count, message and file name kept,
// the target name dropped.
InventoryWarning inventory_warning_from_safe_warning(const SafeWarning& warning);

// Prediction warning into claims warning: count, message and file name kept,
// no target name.
SafeWarning safe_warning_from_inventory_warning(const InventoryWarning& warning);

}  // namespace tavrel
