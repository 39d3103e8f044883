// Text helpers over UTF-8: Unicode white space and line splitting.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes Unicode white space (U+3000 included) at both ends.
std::string_view trim_unicode(std::string_view text);
inline bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// True when the text holds a white-space character anywhere.
bool contains_unicode_white_space(std::string_view text);

// Splits decoded text at LF; a CR directly before an LF is dropped. A final
// line end does not start another (empty) line.
std::vector<std::string_view> split_lines(std::string_view text);

// The number of lines, each ended by LF, CR or CR LF (a last line without an
// end counts too).
std::size_t count_lines(std::string_view text);

// Decodes the UTF-8 sequence at `pos`, advancing it. Invalid bytes decode as
// U+FFFD one byte at a time.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Hashing and equality for containers of strings that are looked up by any
// text, without making a string of it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view prefix);
bool ends_with_ascii_case_insensitive(std::string_view text, std::string_view suffix);

}  // namespace tavrel
