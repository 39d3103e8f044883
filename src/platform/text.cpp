/*
 * Decodes, encodes and inspects UTF-8 held in string_view. next_code_point reads one code point at
 * a time and falls back to U+FFFD one byte at a time, and append_utf8 writes a code point back as
 * bytes. The white-space, trimming and line helpers are built on these two. trim_unicode and
 * split_lines return views into the caller's text, so their results stay valid only while that
 * text does.
 */
#include "platform/text.hpp"

namespace tavrel {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The caller must keep pos below s.size(), because the lead byte is read without a check.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last byte the sequence needs sits at pos + extra. For example, E3 80 at the very end (pos
  // + 2 == size) is cut short and yields U+FFFD.
  if (pos + extra >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms are refused (C0 80 decodes to 0, under the 0x80 minimum), as are values past
  // U+10FFFF and surrogate halves. Like every failure, this consumes only the lead byte, so the
  // next call starts again on the following byte.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return c;
}

// Writes one to four bytes chosen by the value's range; U+3000 gives E3 80 80. The value is not
// checked, so callers pass code points they have decoded.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_unicode(std::string_view text) {
  // Most fields start and end with a printable ASCII character: nothing to do.
  if (!text.empty()) {
    const unsigned char first = static_cast<unsigned char>(text.front());
    const unsigned char last = static_cast<unsigned char>(text.back());
    if (first > 0x20 && first < 0x7F && last > 0x20 && last < 0x7F) return text;
  }
  std::size_t begin = 0;
  // Each step decodes into a copy of begin, so the first non-space code point is left unconsumed.
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  // Strip whole white-space code points from the end, walking back. Every
  // lead byte starts a code point in a forward reading too (only
  // continuation bytes are ever taken into one), so the last code point is
  // the one from the nearest lead byte, when it reaches the end exactly.
  std::size_t end = text.size();
  while (end > begin) {
    // Walks back over at most three continuation bytes to a candidate lead byte. Decoding only the
    // prefix up to end keeps the read from passing it. A candidate whose decode stops short of
    // end, such as a stray continuation byte, ends the strip.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    const char32_t c = next_code_point(text.substr(0, end), next);
    if (next != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool contains_unicode_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_unicode_white_space(next_code_point(text, pos))) return true;
  }
  return false;
}

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR counts only when no LF follows it, so CR LF counts once. "a\r\nb" counts 1 here plus 1
    // for the unended last line, 2 in all; empty text gives 0.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Only LF splits, so a lone CR stays inside its line. "a\n\nb\n" gives "a", "" and "b", and
  // empty text gives no lines.
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
    std::size_t line_end = stop;
    if (lf != std::string_view::npos && line_end > start && text[line_end - 1] == '\r') --line_end;
    lines.push_back(text.substr(start, line_end - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Only A to Z fold; every other byte, UTF-8 included, must match exactly.
static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

bool ends_with_ascii_case_insensitive(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return starts_with_ascii_case_insensitive(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace tavrel
