// Decimal numbers as stock files write them, read without the locale.
#pragma once

#include <optional>
#include <string_view>

namespace tavrel::stock_import {

// An optional sign, digits with an optional decimal point (one side may be
// empty) and an optional exponent; also the words inf, infinity and nan in any
// ASCII case. Too large a value reads as an infinity, too small as zero. None
// for anything else (inner spaces, full-width digits, units, currency signs).
std::optional<double> read_float_text(std::string_view text);

}  // namespace tavrel::stock_import
