// How the order computation makes codes, names and quantities of the
// prediction, the stock snapshot and the package master comparable, and how
// it writes quantities into texts, package keys and the order CSV.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// Keeps the ASCII letters and digits, in order and in their case; every other
// character (hyphens, spaces, full-width letters and digits) is dropped.
std::string normalize_code(std::string_view text);

// Drops every Unicode white-space character (the ideographic space included)
// and keeps everything else as it is: no case or width folding.
std::string normalize_name(std::string_view text);

// Fixed notation with `decimals` digits, rounded from the exact binary value
// with ties to even, then trailing zeros and a bare point removed:
// (1.5, 2) -> "1.5", (0.125, 2) -> "0.12", (2.5, 0) -> "2", (-0.0, 2) -> "-0".
std::string format_decimal(double value, std::uint8_t decimals);

}  // namespace tavrel
