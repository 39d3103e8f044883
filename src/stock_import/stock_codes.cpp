/*
 * Tests whether a text has the shape of a YJ code and turns stock codes into one form for
 * comparison, walking UTF-8 code points so that multi-byte characters are copied whole.
 */
#include "stock_import/stock_codes.hpp"

#include "platform/text.hpp"

namespace tavrel {

namespace {
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

bool is_yj_code(std::string_view text) {
  if (text.size() != 12) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // For example "1234ABcd5678" passes, while "A234ABcd5678" fails at the first position.
    if (i < 4 ? !is_ascii_digit(c) : !(is_ascii_digit(c) || is_ascii_letter(c))) return false;
  }
  return true;
}

std::string normalize_stock_lookup_code(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(trimmed, pos);
    // For example " ab-1 2 " becomes "AB12"; full-width lower-case letters become full-width
    // capitals, not ASCII.
    if (c == U'-' || c == U' ' || c == U'\u3000') continue;
    if (c >= U'a' && c <= U'z') {
      out += static_cast<char>(c - U'a' + U'A');
    } else if (c >= U'\uFF41' && c <= U'\uFF5A') {
      // Full-width letters, as stock lists typed in Japanese input modes hold them.
      append_utf8(out, c - U'\uFF41' + U'\uFF21');
    } else {
      // Any other code point is copied unchanged as its original UTF-8 bytes.
      out.append(trimmed.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace tavrel
