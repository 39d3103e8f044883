// The drug key: how orders, usual packages, package overrides and weekly
// decisions name one drug. Compared as exact text.
#pragma once

#include <string>

#include "prediction/prediction_records.hpp"

namespace tavrel {

// "yj:" and the first YJ code that keeps any letter or digit, else
// "receipt:" and the claims drug code when it keeps any, else "name:" and
// the drug name without white space ("name:" alone for a blank name).
// A code with nothing left after normalising never forms a key: such drugs
// would otherwise all share one key and one decision.
std::string drug_key(const InventoryPredictionRow& row);

}  // namespace tavrel
