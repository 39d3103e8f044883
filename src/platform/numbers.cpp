/*
 * Reads decimals with std::from_chars, adding the leading-plus form and the range checks the
 * readers build on.
 */
#include "platform/numbers.hpp"

#include <charconv>
#include <cmath>

namespace tavrel {

std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes no leading "+"; the usual syntax does.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // After one plus is stripped, "+-5" would reach from_chars as "-5" and be accepted.
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_non_negative_decimal(std::string_view text) {
  auto value = parse_decimal(text);
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  // "-0" parses as -0.0, which compares equal to 0 but keeps its sign when printed.
  if (*value == 0) return 0.0;  // -0 counts as 0
  return value;
}

bool is_finite_within(double value, double lo, double hi) {
  return std::isfinite(value) && value >= lo && value <= hi;
}

}  // namespace tavrel
