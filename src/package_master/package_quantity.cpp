#include "package_master/package_quantity.hpp"

#include <charconv>
#include <string>

#include "platform/numbers.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

enum class QuantityReading { none, number, out_of_doubles };

// The master's text of a quantity as plain ASCII number text: thousands
// separators (ASCII and full-width commas) dropped, a full-width full stop
// read as the point; nothing when any other character remains.
std::optional<std::string> plain_number_text(std::string_view text) {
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
  return plain;
}

QuantityReading read_quantity(std::string_view text, double& value) {
  const auto plain = plain_number_text(text);
  if (!plain) return QuantityReading::none;
  std::string_view digits = *plain;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-') || digits.starts_with('+')) return QuantityReading::none;
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  if (end != digits.data() + digits.size()) return QuantityReading::none;
  if (ec == std::errc::result_out_of_range) return QuantityReading::out_of_doubles;
  if (ec != std::errc{}) return QuantityReading::none;
  return QuantityReading::number;
}

}  // namespace

std::optional<double> parse_quantity(std::string_view text) {
  double value = 0;
  if (read_quantity(text, value) != QuantityReading::number) return std::nullopt;
  return value;
}

bool is_usable_package_quantity(double quantity) {
  return is_finite_within(quantity, kMinPackageQuantity, kMaxPackageQuantity);
}

bool has_usable_package_quantities(const HotCodeEntry& entry) {
  auto usable = [](std::string_view text) {
    double value = 0;
    switch (read_quantity(text, value)) {
      // Blank, words or full-width digits: the entry simply has no quantity
      // there, as it always had.
      case QuantityReading::none:
        return true;
      case QuantityReading::out_of_doubles:
        return false;
      case QuantityReading::number:
        return is_usable_package_quantity(value);
    }
    return false;
  };
  return usable(entry.package_unit_quantity) && usable(entry.package_total_quantity);
}

}  // namespace tavrel
