// The package quantities of a HOT code master entry: how the master writes
// them and which of them a real package can hold.
#pragma once

#include <optional>
#include <string_view>

#include "package_master/hot_code_master.hpp"

namespace tavrel {

// The range of a usable package quantity, in the package's own unit. Package
// keys write quantities with four decimals, so anything smaller would read
// as 0 there. The largest published packages hold tens of thousands of
// units; a quantity far beyond that is a damaged row, and orders and their
// amounts built on it would overflow.
inline constexpr double kMinPackageQuantity = 0.0001;
inline constexpr double kMaxPackageQuantity = 1e9;

// A package quantity as the master writes it: thousands separators (ASCII
// and full-width commas) dropped, a full-width full stop read as the point;
// full-width digits, inner spaces, infinities and NaN give none.
std::optional<double> parse_quantity(std::string_view text);

// Whether a quantity lies within the range above (NaN and infinities never do).
bool is_usable_package_quantity(double quantity);

// Whether neither of the entry's two package quantities is a number outside
// the range above (blank text, words and full-width digits read as no
// quantity and pass). Entries where one is are left out of the master.
bool has_usable_package_quantities(const HotCodeEntry& entry);

}  // namespace tavrel
