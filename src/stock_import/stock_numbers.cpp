/*
 * Reads a decimal number without the locale: the whole grammar is checked by hand, std::from_chars
 * then gives the value, and an out-of-range result is settled by counting digits.
 */
#include "stock_import/stock_numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tavrel::stock_import {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a is folded to lower case, so b must be given in lower case.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> read_float_text(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ascii_ci(body, "inf") || equals_ascii_ci(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The sign is dropped for nan, so "-nan" reads as a plain NaN.
  if (equals_ascii_ci(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the whole grammar first; from_chars would stop early without telling.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  // For "12.5e400", significant_int is 2 and the exponent is 400, giving magnitude 402 and
  // infinity; for "0.00012e-400", leading_frac_zeros is 3, giving magnitude -403 and zero.
  long significant_int = 0;      // integer digits from the first non-zero one
  long leading_frac_zeros = 0;   // zeros after the point before any non-zero digit
  bool seen_nonzero = false;
  while (i < body.size() && is_digit(body[i])) {
    if (body[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++significant_int;
    ++i, ++int_digits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) {
      if (!seen_nonzero) {
        if (body[i] == '0') {
          ++leading_frac_zeros;
        } else {
          seen_nonzero = true;
        }
      }
      ++i, ++frac_digits;
    }
  }
  // A point alone or a bare exponent such as "e5" is rejected, while ".5" and "5." are accepted.
  if (int_digits + frac_digits == 0) return std::nullopt;
  long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      exp_negative = body[i] == '-';
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
      // The exponent stops growing once it reaches 100000, so it stays bounded however many digits
      // follow; those digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (body[i] - '0');
      ++i, ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  // Trailing text of any kind, such as a unit, makes the whole text invalid.
  if (i != body.size()) return std::nullopt;

  double value = 0;
  // body carries no sign, which from_chars could not take as "+"; the sign is applied at the end.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decide by the position of the first significant digit.
    const long magnitude = significant_int > 0 ? significant_int + exponent : exponent - leading_frac_zeros;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace tavrel::stock_import
