// The code tests the stock import shares with the claims side: the YJ code
// shape and the form in which stock codes are compared.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Exactly 12 ASCII letters or digits (either case), the first four digits.
// The caller trims first where the text may carry white space.
bool is_yj_code(std::string_view text);

// White space trimmed at both ends, then every "-", ASCII space and
// ideographic space (U+3000) removed, then ASCII letters upper-cased.
std::string normalize_stock_lookup_code(std::string_view text);

}  // namespace tavrel
