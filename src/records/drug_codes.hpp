// Drug code tests shared by the stock import, the drug master reader and the
// adopted-drug export.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// A YJ code after trimming white space: 12 ASCII letters or digits, the first
// four digits.
bool is_yj_code(std::string_view code);

// The form in which stock codes and claims codes are compared: trimmed, every
// "-", ASCII space and ideographic space removed, upper-cased (Unicode case
// mapping). May be empty; callers treat that as no code.
std::string normalize_stock_lookup_code(std::string_view code);

}  // namespace tavrel
