#include "platform/json_stream.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/text.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

bool JsonCursor::fail(std::string_view reason) {
  if (!error_.empty()) return false;
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  error_ = std::string(reason) + " at line " + std::to_string(line) + " column " + std::to_string(column);
  return false;
}

void JsonCursor::skip_ws() {
  while (pos_ < text_.size()) {
    const char ch = text_[pos_];
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') break;
    ++pos_;
  }
}

char JsonCursor::peek() {
  skip_ws();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

std::string_view JsonCursor::describe_next() {
  switch (peek()) {
    case '\0': return "end of input";
    case '{': return "a map";
    case '[': return "a sequence";
    case '"': return "a string";
    case 't':
    case 'f': return "a boolean";
    case 'n': return "null";
    default: return "a number";
  }
}

bool JsonCursor::expect(char ch, std::string_view what) {
  if (peek() != ch) return fail("expected " + std::string(what));
  ++pos_;
  return true;
}

bool JsonCursor::read_string(std::string& out) {
  if (peek() != '"') return fail(std::string("invalid type: ") + std::string(describe_next()) + ", expected a string");
  ++pos_;
  out.clear();
  for (;;) {
    const std::size_t run_start = pos_;
    bool ascii = true;
    const char* p = text_.data() + pos_;
    const char* end = text_.data() + text_.size();
    // Eight bytes at a time while none of them is a quote, a backslash or a
    // control character.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
      const std::uint64_t stop = has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) |
                                 ((w - ones * 0x20) & ~w & highs);
      if (stop) break;
      ascii &= (w & highs) == 0;
      p += 8;
    }
    while (p < end) {
      const unsigned char b = static_cast<unsigned char>(*p);
      if (b == '"' || b == '\\' || b < 0x20) break;
      ascii &= b < 0x80;
      ++p;
    }
    pos_ = static_cast<std::size_t>(p - text_.data());
    std::string_view run = text_.substr(run_start, pos_ - run_start);
    if (!ascii && !is_valid_utf8(run)) return fail("invalid UTF-8 in string");
    out.append(run);
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const char ch = text_[pos_];
    if (ch == '"') {
      ++pos_;
      return true;
    }
    if (ch != '\\') return fail("control character in string");
    ++pos_;
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const char esc = text_[pos_++];
    switch (esc) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&](char32_t& v) {
          if (pos_ + 4 > text_.size()) return false;
          v = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') {
              v |= static_cast<char32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
              v |= static_cast<char32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
              v |= static_cast<char32_t>(h - 'A' + 10);
            } else {
              return false;
            }
          }
          return true;
        };
        char32_t cp = 0;
        if (!hex4(cp)) return fail("invalid escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low = 0;
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return fail("lone leading surrogate in hex escape");
          }
          pos_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("invalid surrogate pair");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail("lone trailing surrogate in hex escape");
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
  }
}

bool JsonCursor::read_bool(bool& out) {
  const char ch = peek();
  if (ch == 't' && text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    out = true;
    return true;
  }
  if (ch == 'f' && text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    out = false;
    return true;
  }
  return fail(std::string("invalid type: ") + std::string(describe_next()) + ", expected a boolean");
}

bool JsonCursor::consume_null() {
  if (peek() == 'n' && text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

bool JsonCursor::number_token(std::string_view& token, bool& integral) {
  const std::size_t start = pos_;
  std::size_t p = pos_;
  auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
  if (p < text_.size() && text_[p] == '-') ++p;
  if (!digit(p)) return fail(std::string("invalid type: ") + std::string(describe_next()) + ", expected a number");
  if (text_[p] == '0') {
    ++p;
  } else {
    while (digit(p)) ++p;
  }
  integral = true;
  if (p < text_.size() && text_[p] == '.') {
    integral = false;
    ++p;
    if (!digit(p)) return fail("invalid number");
    while (digit(p)) ++p;
  }
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    integral = false;
    ++p;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (!digit(p)) return fail("invalid number");
    while (digit(p)) ++p;
  }
  token = text_.substr(start, p - start);
  pos_ = p;
  return true;
}

bool JsonCursor::read_double(double& out) {
  std::string_view token;
  bool integral = false;
  peek();
  if (!number_token(token, integral)) return false;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a finite number.
    if (token.find_first_of("eE") != std::string_view::npos && token.find("e-") != std::string_view::npos) {
      out = token.starts_with("-") ? -0.0 : 0.0;
      return true;
    }
    return fail("number out of range");
  }
  if (ec != std::errc() || end != token.data() + token.size()) return fail("invalid number");
  return true;
}

bool JsonCursor::read_u64(std::uint64_t& out) {
  std::string_view token;
  bool integral = false;
  peek();
  const std::size_t start = pos_;
  if (!number_token(token, integral)) return false;
  if (!integral || token.starts_with("-")) {
    pos_ = start;
    return fail("invalid type: " + std::string(token) + ", expected u64");
  }
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  if (ec != std::errc() || end != token.data() + token.size()) {
    pos_ = start;
    return fail("invalid value: " + std::string(token) + ", expected u64");
  }
  return true;
}

bool JsonCursor::read_i64(std::int64_t& out) {
  std::string_view token;
  bool integral = false;
  peek();
  const std::size_t start = pos_;
  if (!number_token(token, integral)) return false;
  if (!integral) {
    pos_ = start;
    return fail("invalid type: " + std::string(token) + ", expected i64");
  }
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  if (ec != std::errc() || end != token.data() + token.size()) {
    pos_ = start;
    return fail("invalid value: " + std::string(token) + ", expected i64");
  }
  return true;
}

bool JsonCursor::skip_value(int depth) {
  if (depth > 128) return fail("recursion limit exceeded");
  switch (peek()) {
    case '{': {
      begin_object();
      std::string key;
      bool first = true;
      while (next_member(key, first)) {
        if (!skip_value(depth + 1)) return false;
      }
      return !failed();
    }
    case '[': {
      begin_array();
      bool first = true;
      while (next_element(first)) {
        if (!skip_value(depth + 1)) return false;
      }
      return !failed();
    }
    case '"': {
      std::string ignored;
      return read_string(ignored);
    }
    case 't':
    case 'f': {
      bool ignored = false;
      return read_bool(ignored);
    }
    case 'n':
      return consume_null() || fail("expected value");
    default: {
      std::string_view token;
      bool integral = false;
      return number_token(token, integral);
    }
  }
}

bool JsonCursor::capture_value(std::string_view& out) {
  peek();
  const std::size_t start = pos_;
  if (!skip_value()) return false;
  out = text_.substr(start, pos_ - start);
  return true;
}

bool JsonCursor::begin_object() { return expect('{', "`{`"); }

bool JsonCursor::next_member(std::string& key, bool& first) {
  if (failed()) return false;
  const char ch = peek();
  if (ch == '}') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (ch != ',') return fail("expected `,` or `}`");
    ++pos_;
  }
  first = false;
  if (peek() != '"') return fail("key must be a string");
  if (!read_string(key)) return false;
  return expect(':', "`:`");
}

bool JsonCursor::begin_array() { return expect('[', "`[`"); }

bool JsonCursor::next_element(bool& first) {
  if (failed()) return false;
  const char ch = peek();
  if (ch == ']') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (ch != ',') return fail("expected `,` or `]`");
    ++pos_;
    if (peek() == ']') return fail("trailing comma");
  }
  first = false;
  return true;
}

}  // namespace tavrel
