// Locale-independent number reading over std::from_chars.
#pragma once

#include <optional>
#include <string_view>

namespace tavrel {

// A decimal floating-point number in the usual syntax: optional sign, digits
// with an optional point and fraction, optional exponent; the whole text must
// be used. No surrounding white space is skipped.
std::optional<double> parse_decimal(std::string_view text);

// A decimal number that is finite and not negative; negative zero reads as 0.
std::optional<double> parse_non_negative_decimal(std::string_view text);

// Whether the value is a finite number within [lo, hi]; NaN never is. Readers
// of outside files hold their numbers to the range a real file can hold, so
// that no sum, product or quotient made from them leaves the doubles.
bool is_finite_within(double value, double lo, double hi);

}  // namespace tavrel
