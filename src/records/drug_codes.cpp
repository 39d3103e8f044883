/*
 * Shape test for YJ codes and the normalized form in which stock codes and claims codes are
 * matched. Both trim first; normalization removes separators and then upper-cases with ICU's root
 * locale.
 */
#include "records/drug_codes.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/text.hpp"

namespace tavrel {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_yj_code(std::string_view code) {
  const std::string_view t = trim_unicode(code);
  if (t.size() != 12) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Example: "1234ABC5D678" passes, while "12A4BC5D6789" fails because the first four must be
    // digits. A full-width letter fails, since only ASCII counts.
    if (i < 4 ? !is_ascii_digit(t[i]) : !is_ascii_alnum(t[i])) return false;
  }
  return true;
}

std::string normalize_stock_lookup_code(std::string_view code) {
  const std::string_view t = trim_unicode(code);
  std::string kept;
  kept.reserve(t.size());
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(t, pos);
    if (c == U'-' || c == U' ' || c == U'\u3000') continue;
    kept.append(t.substr(start, pos - start));
  }
  // Full Unicode upper-casing, independent of the machine's locale.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(kept);
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tavrel
