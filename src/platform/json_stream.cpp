/*
 * Reads JSON a piece at a time for the typed readers: JsonCursor pulls text from a JsonTextSource
 * into a growing buffer and keeps a window [begin_, end_) that always ends just after a line
 * break, so that no token is cut at the window's edge. Callers walk a document with
 * begin_object/next_member_key and begin_array/next_element, and read leaves with the string,
 * bool, null and number readers, skip_value or capture_value. Refill discards the text already
 * read but counts its lines, so fail can still give a line and column. Only the first failure is
 * kept; later calls see failed() and stop. JsonFileSource feeds the bytes of a file.
 */
#include "platform/json_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/json_scan.hpp"
#include "platform/text.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

namespace {

// A streaming cursor reads this much at a time; a line longer than the
// buffer makes it grow.
constexpr std::size_t kChunkSize = 256 * 1024;

// Past a run of spaces (indentation), eight at a time.
inline const char* skip_spaces(const char* p, const char* end) {
  // Each byte is XORed with a space, so a byte is zero exactly where it was a space; with p[0]
  // loaded as the low byte, the count of trailing zero bits over eight is the index of the first
  // other byte: "  x" gives 2.
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t other = w ^ 0x2020202020202020ull;
    if (other != 0) return p + (__builtin_ctzll(other) >> 3);
    p += 8;
  }
  while (p < end && *p == ' ') ++p;
  return p;
}

}  // namespace

// The cursor starts with one empty chunk and no text; nothing is read until refill is called.
JsonCursor::JsonCursor(JsonTextSource& source)
    : begin_(nullptr), p_(nullptr), end_(nullptr), source_(&source), source_done_(false) {
  capacity_ = kChunkSize;
  buffer_ = new char[capacity_];
  begin_ = p_ = end_ = filled_ = buffer_;
}

JsonCursor::~JsonCursor() { delete[] buffer_; }

bool JsonCursor::fail(std::string_view reason) {
  if (!error_.empty()) return false;
  std::size_t line = released_lines_ + 1;
  std::size_t line_start = line_start_;
  const char* stop = std::min(p_, end_);
  for (const char* q = begin_; q < stop; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = released_ + static_cast<std::size_t>(q - begin_) + 1;
    }
  }
  const std::size_t offset = released_ + static_cast<std::size_t>(stop - begin_);
  const std::size_t column = offset - line_start + 1;
  error_ = std::string(reason) + " at line " + std::to_string(line) + " column " + std::to_string(column);
  return false;
}

// False when there is no source, or when the source is spent and the whole of what was read is
// already in the window.
bool JsonCursor::refill() {
  if (source_ == nullptr) return false;
  if (source_done_ && end_ == filled_) return false;
  // Let go of the text before what is still needed, counting its lines.
  const char* keep = pin_ != nullptr ? std::min(pin_, p_) : p_;
  // Line breaks are counted before the text is dropped, so that fail can still number lines past
  // it.
  const std::size_t breaks = kernels::count_line_breaks(begin_, keep);
  if (breaks > 0) {
    released_lines_ += breaks;
    const char* last = static_cast<const char*>(::memrchr(begin_, '\n', static_cast<std::size_t>(keep - begin_)));
    line_start_ = released_ + static_cast<std::size_t>(last - begin_) + 1;
  }
  // Compacts the kept text to the buffer's start and moves every pointer by the same shift.
  released_ += static_cast<std::size_t>(keep - begin_);
  const std::size_t kept = static_cast<std::size_t>(filled_ - keep);
  const std::size_t shift = static_cast<std::size_t>(keep - buffer_);
  if (shift > 0 && kept > 0) std::memmove(buffer_, keep, kept);
  p_ -= shift;
  end_ -= shift;
  if (pin_ != nullptr) pin_ -= shift;
  begin_ = buffer_;
  filled_ = buffer_ + kept;
  // The window ends after the last line break read, so that no value is cut
  // in two: a line break only stands between values.
  while (!source_done_) {
    std::size_t used = static_cast<std::size_t>(filled_ - buffer_);
    // Grows when less than half a chunk is free: with 256 KiB held and 200 KiB used, 56 KiB are
    // free, so the buffer becomes max(512 KiB, 456 KiB) = 512 KiB.
    if (capacity_ - used < kChunkSize / 2) {
      const std::size_t bigger = std::max(capacity_ * 2, used + kChunkSize);
      char* grown = new char[bigger];
      std::memcpy(grown, buffer_, used);
      p_ = grown + (p_ - buffer_);
      end_ = grown + (end_ - buffer_);
      if (pin_ != nullptr) pin_ = grown + (pin_ - buffer_);
      delete[] buffer_;
      buffer_ = grown;
      begin_ = buffer_;
      filled_ = buffer_ + used;
      capacity_ = bigger;
    }
    const std::size_t n = source_->read_some(buffer_ + used, capacity_ - used);
    if (n == 0) {
      source_done_ = true;
      break;
    }
    const char* fresh = filled_;
    filled_ += n;
    // The window ends after the last line break of this read; a read with no break loops to read
    // more, growing the buffer, so a very long line is kept whole.
    const void* last = ::memrchr(fresh, '\n', n);
    if (last != nullptr) {
      end_ = static_cast<const char*>(last) + 1;
      return true;
    }
  }
  // With the source spent, the rest of the text is all visible; true only if some of it is still
  // unread.
  end_ = filled_;
  return p_ < end_;
}

void JsonCursor::skip_ws_run() {
  for (;;) {
    // A line break and the next line's indentation, sixteen bytes at a time.
    while (end_ - p_ >= 16) {
      // white_space_end16 gives the first byte of the sixteen that is not white space, or null
      // when all are.
      if (const char* stop = json_scan::white_space_end16(p_)) {
        p_ = stop;
        return;
      }
      p_ += 16;
    }
    while (p_ < end_) {
      const char ch = *p_;
      if (ch == ' ') {
        p_ = skip_spaces(p_ + 1, end_);
      } else if (ch == '\n' || ch == '\t' || ch == '\r') {
        ++p_;
      } else {
        return;
      }
    }
    // At the end of the window, more text is brought in and skipping goes on; it stops when
    // nothing more can be read.
    if (!refill()) return;
  }
}

// An empty window is filled first so that the three bytes can be seen at the start.
bool JsonCursor::starts_with_bom() {
  if (p_ == end_) refill();
  return std::string_view(p_, static_cast<std::size_t>(end_ - p_)).starts_with("\xEF\xBB\xBF");
}

std::string_view JsonCursor::describe_next() {
  switch (peek()) {
    // A '\0' from peek is taken as the end of input.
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

// Tells text that starts no value apart from a value of the wrong kind: a number where a string is
// wanted gives "invalid type: a number, expected a string", while "tru" gives "expected value".
bool JsonCursor::fail_type(std::string_view expected) {
  // What can begin a value: a literal only when whole ("tru", "ffff" and
  // "x" begin none).
  const char next = peek();
  const std::size_t left = static_cast<std::size_t>(end_ - p_);
  auto literal = [&](std::string_view word) {
    return left >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0;
  };
  bool value = false;
  switch (next) {
    case '{':
    case '[':
    case '"':
    case '-': value = true; break;
    case 't': value = literal("true"); break;
    case 'f': value = literal("false"); break;
    case 'n': value = literal("null"); break;
    default: value = next >= '0' && next <= '9';
  }
  if (!value) return fail("expected value");
  return fail("invalid type: " + std::string(describe_next()) + ", expected " + std::string(expected));
}

bool JsonCursor::expect(char ch, std::string_view what) {
  if (peek() != ch) return fail("expected " + std::string(what));
  ++p_;
  return true;
}

// Reads a string's text. Without escapes it is handed back in place; with
// escapes it is decoded into `decoded`.
bool JsonCursor::scan_string(std::string_view& run_out, std::string* decoded) {
  if (peek() != '"') return fail_type("a string");
  ++p_;
  bool high = false;
  const char* run_start = p_;
  // The scan stops at a quote, backslash or control byte; the UTF-8 check runs only when a byte
  // before it was not ASCII.
  p_ = json_scan::string_stop(p_, end_, high);
  std::string_view run(run_start, static_cast<std::size_t>(p_ - run_start));
  if (high && !json_scan::valid_utf8(run_start, p_)) return fail("invalid UTF-8 in string");
  // No escapes: the view points into the buffer itself and holds only until the buffer is next
  // compacted or grown.
  if (p_ < end_ && *p_ == '"') {
    ++p_;
    run_out = run;
    return true;
  }
  // Escapes (or a fault): decode run by run.
  std::string& out = *decoded;
  out.assign(run);
  for (;;) {
    // A raw line break inside a string is a control byte, so a well-formed string never reaches
    // past the window, and its end here is a fault, not a cue to refill.
    if (p_ >= end_) return fail("EOF while parsing a string");
    const char ch = *p_;
    if (ch == '"') {
      ++p_;
      run_out = out;
      return true;
    }
    // string_stop only stops at a quote, backslash or control byte, so anything that is not a
    // backslash here is a control byte.
    if (ch != '\\') return fail("control character in string");
    ++p_;
    if (p_ >= end_) return fail("EOF while parsing a string");
    const char esc = *p_++;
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
        // Digit by digit up to the first that is not one, so that a fault
        // is reported at the same place whether the text is read whole or
        // a window at a time.
        auto hex4 = [&](char32_t& v) {
          v = 0;
          for (int i = 0; i < 4; ++i) {
            if (p_ >= end_) return false;
            const char h = *p_++;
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
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("lone leading surrogate in hex escape");
          p_ += 2;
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
    // Each plain run after an escape is scanned and checked for UTF-8 on its own, so `high` starts
    // over.
    high = false;
    run_start = p_;
    p_ = json_scan::string_stop(p_, end_, high);
    run = std::string_view(run_start, static_cast<std::size_t>(p_ - run_start));
    if (high && !json_scan::valid_utf8(run_start, p_)) return fail("invalid UTF-8 in string");
    out.append(run);
  }
}

bool JsonCursor::read_string(std::string& out) {
  std::string_view text;
  if (!scan_string(text, &out)) return false;
  // In place: copied once into the destination; decoded: already there.
  if (text.data() != out.data()) out.assign(text);
  return true;
}

// Decoded text lands in scratch_, so the view holds until the next read that uses scratch_.
bool JsonCursor::read_string_view(std::string_view& out) { return scan_string(out, &scratch_); }

bool JsonCursor::read_bool_any(bool& out) {
  const char ch = peek();
  const std::size_t left = static_cast<std::size_t>(end_ - p_);
  // The literal must lie whole in the window; a cut or misspelled word is handed to fail_type.
  if (ch == 't' && left >= 4 && std::memcmp(p_, "true", 4) == 0) {
    p_ += 4;
    out = true;
    return true;
  }
  if (ch == 'f' && left >= 5 && std::memcmp(p_, "false", 5) == 0) {
    p_ += 5;
    out = false;
    return true;
  }
  return fail_type("a boolean");
}

// Records no failure; the caller picks the message.
bool JsonCursor::consume_null() {
  if (peek() == 'n' && end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
    p_ += 4;
    return true;
  }
  return false;
}

// Finds the extent of a number without converting it: an optional minus, a lone 0 or digits, an
// optional fraction and an optional exponent. "012" yields the token "0" and leaves "12" for the
// next step to reject. `integral` is false once a fraction or an exponent is seen.
bool JsonCursor::number_token(std::string_view& token, bool& integral) {
  const char* p = p_;
  auto digit = [&](const char* q) { return q < end_ && *q >= '0' && *q <= '9'; };
  if (p < end_ && *p == '-') {
    if (!digit(p + 1)) return fail("invalid number");
    ++p;
  }
  // A minus with no digit after it is a malformed number; anything else that lacks a digit is a
  // value of another kind.
  if (!digit(p)) return fail_type("a number");
  if (*p == '0') {
    ++p;
  } else {
    while (digit(p)) ++p;
  }
  integral = true;
  if (p < end_ && *p == '.') {
    integral = false;
    ++p;
    if (!digit(p)) return fail("invalid number");
    while (digit(p)) ++p;
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    if (p < end_ && (*p == '+' || *p == '-')) ++p;
    if (!digit(p)) return fail("invalid number");
    while (digit(p)) ++p;
  }
  token = std::string_view(p_, static_cast<std::size_t>(p - p_));
  p_ = p;
  return true;
}

namespace {

// A number written with at most fifteen digits and no exponent, as stored
// files write quantities ("28.0", "0.5"): its digits read as an integer and
// divided by a power of ten. Both are exact doubles and the one division is
// rounded correctly, so the value is to the bit the one from_chars gives.
bool read_short_decimal(std::string_view token, double& out) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = token.data();
  const char* const end = p + token.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0;
  int scale = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++count, ++scale) {
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
    }
  }
  // Fifteen digits stay below 2^53, so `digits` is exact: "28.0" gives 280 / 10 = 28.0. Longer
  // tokens and those with an exponent go to from_chars.
  if (p != end || count == 0 || count > 15) return false;
  const double value = static_cast<double>(digits) / kPowersOfTen[scale];
  out = negative ? -value : value;
  return true;
}

}  // namespace

// peek is called first so that p_ stands at the number before its token is taken.
bool JsonCursor::read_double(double& out) {
  std::string_view token;
  bool integral = false;
  peek();
  if (!number_token(token, integral)) return false;
  if (read_short_decimal(token, out)) return true;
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
  const char* start = p_;
  if (!number_token(token, integral)) return false;
  // p_ goes back to the token's start so that the error points at the number; "-1" and "1.0" are
  // of the wrong type, "18446744073709551616" of the wrong value.
  if (!integral || token.starts_with("-")) {
    p_ = start;
    return fail("invalid type: " + quoted_beginning(token) + ", expected u64");
  }
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  if (ec != std::errc() || end != token.data() + token.size()) {
    p_ = start;
    return fail("invalid value: " + quoted_beginning(token) + ", expected u64");
  }
  return true;
}

bool JsonCursor::read_i64(std::int64_t& out) {
  std::string_view token;
  bool integral = false;
  peek();
  const char* start = p_;
  if (!number_token(token, integral)) return false;
  if (!integral) {
    p_ = start;
    return fail("invalid type: " + quoted_beginning(token) + ", expected i64");
  }
  // Negative numbers are allowed here; "9223372036854775808" is out of range and fails as an
  // invalid value.
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  if (ec != std::errc() || end != token.data() + token.size()) {
    p_ = start;
    return fail("invalid value: " + quoted_beginning(token) + ", expected i64");
  }
  return true;
}

bool JsonCursor::skip_value(int depth) {
  // Nesting past 128 levels fails rather than recursing further.
  if (depth > 128) return fail("recursion limit exceeded");
  switch (peek()) {
    case '{': {
      begin_object();
      std::string_view key;
      bool first = true;
      while (next_member_key(key, first)) {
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
      std::string_view ignored;
      return read_string_view(ignored);
    }
    case 't':
    case 'f': {
      bool ignored = false;
      return read_bool(ignored);
    }
    case 'n':
      return consume_null() || fail("expected value");
    // Numbers are only checked for their form, not their range.
    default: {
      std::string_view token;
      bool integral = false;
      return number_token(token, integral);
    }
  }
}

// True only for a token from_chars finds out of range whose size is too large rather than too
// small. The magnitude is the decimal exponent of the first significant digit: "1e400" gives 0 +
// 400, so it overflows; "0.001e-400" gives -3 - 400, an underflow; "123" gives 2.
bool json_number_overflows(std::string_view token) {
  double value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  (void)end;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range either way: the decimal exponent tells which.
  std::size_t i = token.starts_with("-") ? 1 : 0;
  long long magnitude = 0;
  bool seen_digit = false;
  long long integer_digits = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    if (token[i] != '0' || seen_digit) {
      seen_digit = true;
      ++integer_digits;
    }
  }
  if (seen_digit) {
    magnitude = integer_digits - 1;
  } else if (i < token.size() && token[i] == '.') {
    long long zeros = 0;
    for (++i; i < token.size() && token[i] == '0'; ++i) ++zeros;
    magnitude = -(zeros + 1);
  }
  while (i < token.size() && token[i] != 'e' && token[i] != 'E') ++i;
  if (i < token.size()) {
    ++i;
    const bool negative = i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    long long exponent = 0;
    auto [e_end, e_ec] = std::from_chars(token.data() + i, token.data() + token.size(), exponent);
    (void)e_end;
    // An exponent too long for a long long is clamped, large enough to decide and small enough
    // that the addition cannot overflow.
    if (e_ec == std::errc::result_out_of_range) exponent = std::numeric_limits<long long>::max() / 4;
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

// Skips one value as skip_value does, but with its own stack of open levels instead of recursion,
// refusing a key given twice in one object and a number too large for a double.
bool JsonCursor::skip_value_checking_keys() {
  struct Open {
    bool object;
    bool first = true;
    std::unordered_set<std::string> keys;
  };
  std::vector<Open> open;
  for (;;) {
    const char ch = peek();
    if (ch == '{') {
      begin_object();
      open.push_back(Open{true, true, {}});
    } else if (ch == '[') {
      begin_array();
      open.push_back(Open{false, true, {}});
    } else if (ch == '"') {
      std::string_view ignored;
      if (!read_string_view(ignored)) return false;
    } else if (ch == 't' || ch == 'f') {
      bool ignored = false;
      if (!read_bool(ignored)) return false;
    } else if (ch == 'n') {
      if (!consume_null()) return fail("expected value");
    } else {
      std::string_view token;
      bool integral = false;
      if (!number_token(token, integral)) return false;
      // Only fractions, exponents and very long integers are checked: an integer of at most 300
      // characters stays below 1e300, well inside a double's range.
      if ((!integral || token.size() > 300) && json_number_overflows(token)) {
        return fail("number overflow parsing `" + quoted_beginning(token) + "`");
      }
    }
    // On to the next value, closing what ends first.
    for (;;) {
      // Done once the outermost open level is closed, or at once for a value that is not an object
      // or array.
      if (open.empty()) return !failed();
      Open& level = open.back();
      if (level.object) {
        std::string_view key;
        if (next_member_key(key, level.first)) {
          if (!level.keys.emplace(key).second) return fail("duplicate field `" + quoted_beginning(key) + "`");
          break;
        }
      } else if (next_element(level.first)) {
        break;
      }
      if (failed()) return false;
      open.pop_back();
    }
  }
}

bool JsonCursor::capture_value(std::string_view& out) {
  peek();
  // While pin_ is set, refill keeps the bytes from here on, so the whole value's text is still in
  // the buffer when it ends.
  pin_ = p_;  // kept in the buffer while the value is skipped
  const bool ok = skip_value();
  // The start is read back from pin_ because refill may have moved the buffer and updated pin_
  // with it.
  const char* start = pin_;
  pin_ = nullptr;
  if (!ok) return false;
  out = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

bool JsonCursor::begin_object() { return expect('{', "`{`"); }

// False at the closing brace, which is consumed, or on failure; `first` tells whether a comma must
// come before the key.
bool JsonCursor::next_member_key_any(std::string_view& key, bool& first, std::string_view expected) {
  if (failed()) return false;
  const char ch = peek();
  if (ch == '}') {
    ++p_;
    return false;
  }
  if (!first) {
    if (ch != ',') return fail("expected `,` or `}`");
    ++p_;
  }
  first = false;
  if (peek() != '"') return fail("key must be a string");
  const std::size_t n = expected.size();
  // More than n + 2 bytes must remain so that the closing quote and the byte after it can be read.
  // For the expected key "id", the quote at p_[3] and the two bytes after the opening quote are
  // compared; a key written with escapes misses this path and is read in full.
  if (expected.data() != nullptr && static_cast<std::size_t>(end_ - p_) > n + 2 && p_[n + 1] == '"' &&
      json_scan::same_bytes(p_ + 1, expected.data(), n)) {
    // The expected key as it is written: nothing to scan, check or decode.
    p_ += n + 2;
    key = expected;
    if (*p_ == ':') {
      ++p_;
      return true;
    }
    return expect(':', "`:`");
  }
  if (!read_string_view(key)) return false;
  // The colon right after the key, as written; else the key is kept aside
  // before looking further (which may bring in more text).
  if (p_ < end_ && *p_ == ':') {
    ++p_;
    return true;
  }
  // Reaching the colon may refill the buffer and move a key that points into it, so such a key is
  // first copied to scratch_; a decoded key is already there.
  if (key.data() != scratch_.data()) {
    scratch_.assign(key);
    key = scratch_;
  }
  return expect(':', "`:`");
}

bool JsonCursor::next_member(std::string& key, bool& first) {
  std::string_view view;
  if (!next_member_key(view, first)) return false;
  // Copied at once, because the view may point into the buffer or into scratch_, which the next
  // read can change.
  key.assign(view);
  return true;
}

bool JsonCursor::begin_array() { return expect('[', "`[`"); }

bool JsonCursor::next_element(bool& first) {
  if (failed()) return false;
  const char ch = peek();
  if (ch == ']') {
    ++p_;
    return false;
  }
  if (!first) {
    if (ch != ',') return fail("expected `,` or `]`");
    ++p_;
    // A comma just before the closing bracket is refused.
    if (peek() == ']') return fail("trailing comma");
  }
  first = false;
  return true;
}

JsonFileSource::JsonFileSource(const std::filesystem::path& path, const FileReadRules& rules)
    : file_(ReadableFile::open(path, rules)) {}

// Nothing to read, an unopened file and a failed read all return 0; failed_ keeps later calls from
// reading after a failure.
std::size_t JsonFileSource::read_some(char* buffer, std::size_t size) {
  if (!file_ || failed_) return 0;
  auto got = file_->read_some(buffer, size);
  if (got) return *got;
  failed_ = true;
  return 0;
}

}  // namespace tavrel
