// Ids of the stock snapshot and column mapping files: made from the UTC
// millisecond clock, checked before they become a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace tavrel::stock_import {

// Non-empty, only ASCII letters, digits, "_" and "-": nothing that could lead
// out of the store's folder or reach the file system as a control character.
bool is_safe_store_id(std::string_view id);

// `prefix` followed by the "%Y%m%d%H%M%S%3f" stamp of the time.
std::string store_id_at(std::string_view prefix, SystemTime t);

// The id one millisecond after `id` when it has the form store_id_at makes
// with this prefix; none otherwise.
std::optional<std::string> next_store_id(std::string_view prefix, std::string_view id);

}  // namespace tavrel::stock_import
