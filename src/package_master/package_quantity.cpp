#include "package_master/package_quantity.hpp"

#include <charconv>
#include <string>

#include "platform/numbers.hpp"
#include "platform/text.hpp"

namespace tavrel {

std::optional<double> parse_quantity(std::string_view text) {
  text = trim_unicode(text);
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ',') {
      ++i;
    } else if (text.substr(i).starts_with("，")) {
      i += std::string_view("，").size();
    } else if (text.substr(i).starts_with("．")) {
      plain += '.';
      i += std::string_view("．").size();
    } else {
      plain += text[i++];
    }
  }
  if (plain.empty()) return std::nullopt;
  // Only a sign, digits, a point and an exponent: this keeps out the words
  // "inf" and "nan", which the number reader would otherwise accept.
  if (plain.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
  std::string_view digits = plain;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-') || digits.starts_with('+')) return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool is_usable_package_quantity(double quantity) {
  return is_finite_within(quantity, kMinPackageQuantity, kMaxPackageQuantity);
}

bool has_usable_package_quantities(const HotCodeEntry& entry) {
  auto usable = [](std::string_view text) {
    if (trim_unicode(text).empty()) return true;
    const auto quantity = parse_quantity(text);
    return quantity && is_usable_package_quantity(*quantity);
  };
  return usable(entry.package_unit_quantity) && usable(entry.package_total_quantity);
}

}  // namespace tavrel
