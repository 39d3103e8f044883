#include "orders/normalizers.hpp"

#include <charconv>

#include "platform/text.hpp"

namespace tavrel {

std::string normalize_code(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
  }
  return out;
}

std::string normalize_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    // Bytes are copied as they stand, so text that is not valid UTF-8 keeps
    // its bytes instead of gaining replacement characters.
    if (!is_unicode_white_space(c)) out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string format_decimal(double value, std::uint8_t decimals) {
  // The largest finite double has 309 integer digits; with a sign and the
  // point this always fits.
  std::string text(decimals + 320, '\0');
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                 static_cast<int>(decimals));
  if (ec != std::errc{}) return "0";
  text.resize(static_cast<std::size_t>(end - text.data()));
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  if (text.empty()) return "0";
  return text;
}

}  // namespace tavrel
