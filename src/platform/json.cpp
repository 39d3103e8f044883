/*
 * Parses JSON text into the library's ordered document, first refusing a byte-order mark, a NUL
 * byte or a repeated key, and shortening long tokens quoted in the library's messages. JsonWriter
 * builds text in a buffer whose size is kept apart from the written length_, so callers write in
 * place through room(). With an output function, that buffer is handed over and reused one piece
 * at a time. Separators and indentation come from a stack of open containers plus the after_key_
 * flag. The helpers at the end word reading failures, which ObjectReader keeps.
 */
#include "platform/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/json_scan.hpp"

namespace tavrel {

namespace {

// The JSON library's reason quotes the token it stopped at whole, a number of
// a million digits included; like every other reason, it quotes only the
// token's beginning.
std::string library_reason(std::string_view what) {
  // For each marker, the text from the marker's end to the closing quote is cut to
  // quoted_beginning; a 200-digit number comes back as its first 60 digits and "…". With neither
  // marker the message is returned unchanged.
  for (std::string_view marker : {"; last read: '", "number overflow parsing '"}) {
    const auto at = what.find(marker);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + marker.size();
    // The last "'; expected" is taken, so a token that itself contains that text stays inside the
    // span being shortened.
    std::size_t end = what.rfind("'; expected");
    // With no "expected" part after the token, the span ends at the message's closing quote, or at
    // its end when there is none.
    if (end == std::string_view::npos || end < start) end = what.ends_with('\'') ? what.size() - 1 : what.size();
    if (end < start) break;
    return std::string(what.substr(0, start)) + quoted_beginning(what.substr(start, end - start)) +
           std::string(what.substr(end));
  }
  return std::string(what);
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // The JSON library would skip a byte-order mark; a stored file never has one.
  if (text.starts_with("\xEF\xBB\xBF")) return json_failure("expected value at line 1 column 1");
  // The JSON library takes a NUL byte for the end of the text and would
  // accept "{}" followed by a NUL and anything at all. No JSON text holds one.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    // Position traced on "a\nbc" followed by a NUL: nul = 4, the last newline is at 1, line = 1 +
    // 1 = 2, column = 4 - 2 + 1 = 3.
    const auto before = text.substr(0, nul);
    const auto line_start = before.rfind('\n');
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t column = nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return json_failure("invalid character (a NUL byte) at line " + std::to_string(line) + " column " +
                           std::to_string(column));
  }
  // One key set per object still open, so the same key in a nested object is not a repeat.
  std::vector<std::unordered_set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto check_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        // insert answers false for a key already in the innermost open object. Only the first
        // repeat is kept.
        if (!duplicate && !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = parsed.get<std::string>();
        }
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      default:
        break;
    }
    // Returning true keeps every value; the callback only watches keys.
    return true;
  };
  try {
    // The arguments mean: throw on error, and treat comments as errors.
    Json doc = Json::parse(text.begin(), text.end(), check_keys, true, false);
    if (duplicate) return json_failure("duplicate field `" + quoted_beginning(*duplicate) + "`");
    return doc;
  } catch (const Json::exception& e) {
    // A repeat seen before a later syntax error is the reason given.
    if (duplicate) return json_failure("duplicate field `" + quoted_beginning(*duplicate) + "`");
    return json_failure(library_reason(e.what()));
  }
}

namespace {

// Writes the shortest round-trip text of a finite double at `out` (room for
// 40 bytes), with ".0" added when it reads as an integer; returns the end.
char* put_double(char* out, double value) {
  // 32 bytes hold any shortest double text, which leaves room for the ".0" in the 40-byte
  // contract.
  auto [end, ec] = std::to_chars(out, out + 32, value);
  (void)ec;
  bool integral = true;
  for (const char* p = out; p < end; ++p) {
    if (*p == '.' || *p == 'e' || *p == 'E') {
      integral = false;
      break;
    }
  }
  // No dot or exponent means it would read back as an integer. For example, 3.0 prints as "3" and
  // becomes "3.0".
  if (integral) {
    *end++ = '.';
    *end++ = '0';
  }
  return end;
}

}  // namespace

std::string format_json_double(double value) {
  char buf[40];
  return std::string(buf, put_double(buf, value));
}

// A piece handed to the output at a time.
constexpr std::size_t kOutputPiece = 256 * 1024;

JsonWriter::JsonWriter(JsonStyle style, std::function<bool(std::string_view)> output)
    : style_(style), output_(std::move(output)) {
  // The buffer starts at one full piece, left unfilled; length_ is 0.
  out_.resize_and_overwrite(kOutputPiece, [](char*, std::size_t count) { return count; });
}

bool JsonWriter::finish() {
  // Once the output refuses a piece, later pieces are dropped and finish keeps answering false.
  if (output_ && length_ > 0 && !output_failed_) output_failed_ = !output_(std::string_view(out_.data(), length_));
  length_ = 0;
  return !output_failed_;
}

void JsonWriter::grow(std::size_t n) {
  if (output_) {
    finish();
    // After the hand-over the buffer is empty, so it is reused whole unless n alone exceeds it.
    if (out_.size() >= n) return;
  }
  // Sized to the new capacity without filling it: the bytes past the text
  // are written before anything reads them, and pages of it never reached
  // are never touched.
  const std::size_t size = std::max(out_.size() * 2, length_ + n + 4096);
  out_.resize(length_);  // only the text is carried over to the new buffer
  out_.resize_and_overwrite(size, [](char*, std::size_t count) { return count; });
}

void JsonWriter::newline_indent() {
  // Two spaces per open container.
  const std::size_t width = stack_.size() * 2;
  char* at = room(width + 1);
  *at = '\n';
  std::memset(at + 1, ' ', width);
  length_ += width + 1;
}

// A value right after a key stays on that key's line, and a top-level value needs no separator.
// Otherwise a comma goes before every item but the first, then in pretty style a newline at the
// current depth.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (!level.empty) put(',');
  level.empty = false;
  if (style_ == JsonStyle::pretty) newline_indent();
}

void JsonWriter::begin_object() {
  before_value();
  put('{');
  stack_.push_back({true, true});
}

void JsonWriter::end_object() {
  // An empty container closes right after it opens ("{}"). Popping first puts the closing bracket
  // at the parent's depth.
  bool was_empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == JsonStyle::pretty && !was_empty) newline_indent();
  put('}');
}

void JsonWriter::begin_array() {
  before_value();
  put('[');
  stack_.push_back({false, true});
}

void JsonWriter::end_array() {
  bool was_empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == JsonStyle::pretty && !was_empty) newline_indent();
  put(']');
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_escaped(name);
  // after_key_ makes the next value skip its comma and newline.
  put(style_ == JsonStyle::pretty ? std::string_view(": ") : std::string_view(":"));
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  put("null");
}

void JsonWriter::boolean(bool value) {
  before_value();
  put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_escaped(value);
}

// The escape of a quote, a backslash or a control character.
void JsonWriter::put_escape(unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': put("\\\""); break;
    case '\\': put("\\\\"); break;
    case '\b': put("\\b"); break;
    case '\f': put("\\f"); break;
    case '\n': put("\\n"); break;
    case '\r': put("\\r"); break;
    case '\t': put("\\t"); break;
    default: {
      const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      put(std::string_view(escaped, sizeof escaped));
    }
  }
}

void JsonWriter::append_escaped(std::string_view value) {
  // The slower per-character path is taken only when a byte at or above 0x80 is present.
  if (ascii_only_ && std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    append_escaped_ascii(value);
    return;
  }
  const char* p = value.data();
  const char* end = p + value.size();
  // string_stop answers the first byte needing an escape, or end when none does.
  const char* stop = json_scan::string_stop(p, end);
  if (stop == end) {
    // Nothing to escape: the text in one copy between its quotes.
    char* at = room(value.size() + 2);
    *at = '"';
    if (!value.empty()) std::memcpy(at + 1, p, value.size());
    at[value.size() + 1] = '"';
    length_ += value.size() + 2;
    return;
  }
  put('"');
  // Each run up to a stop is copied whole, then the stopping byte is escaped, until the text is
  // used up.
  for (;;) {
    put(std::string_view(p, static_cast<std::size_t>(stop - p)));
    if (stop == end) break;
    put_escape(static_cast<unsigned char>(*stop));
    p = stop + 1;
    stop = json_scan::string_stop(p, end);
  }
  put('"');
}

void JsonWriter::number(std::uint64_t value) {
  before_value();
  // 24 bytes cover 20 digits and a sign.
  char* at = room(24);
  auto [end, ec] = std::to_chars(at, at + 24, value);
  (void)ec;
  length_ += static_cast<std::size_t>(end - at);
}

void JsonWriter::number(std::int64_t value) {
  before_value();
  char* at = room(24);
  auto [end, ec] = std::to_chars(at, at + 24, value);
  (void)ec;
  length_ += static_cast<std::size_t>(end - at);
}

void JsonWriter::number(double value) {
  before_value();
  // "null" keeps the text well formed, while failed_ makes to_json_text refuse the result.
  if (!std::isfinite(value)) {
    failed_ = true;
    put("null");
    return;
  }
  char* at = room(40);
  length_ += static_cast<std::size_t>(put_double(at, value) - at);
}

// Every character beyond ASCII as \uXXXX; a byte that starts no valid
// UTF-8 sequence as U+FFFD (stored texts are valid UTF-8, so none is met).
void JsonWriter::append_escaped_ascii(std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  auto unit = [&](std::uint32_t u) {
    const char escaped[] = {'\\', 'u', hex[(u >> 12) & 0xF], hex[(u >> 8) & 0xF], hex[(u >> 4) & 0xF], hex[u & 0xF]};
    put(std::string_view(escaped, sizeof escaped));
  };
  put('"');
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  const auto* end = p + value.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c == '"' || c == '\\' || c < 0x20) put_escape(c);
      else put(static_cast<char>(c));
      ++p;
      continue;
    }
    // The lead byte gives the length: 0xC0–0xDF two, 0xE0–0xEF three, 0xF0 and up four. A stray
    // continuation byte (0x80–0xBF) gives 0 and is invalid.
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    std::uint32_t code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    // A lead byte of 0xF5 or more, or a sequence cut short by the end of the text, is invalid.
    bool valid = length > 0 && c < 0xF5 && end - p >= length;
    for (int i = 1; valid && i < length; ++i) {
      valid = (p[i] & 0xC0) == 0x80;
      code = (code << 6) | (p[i] & 0x3Fu);
    }
    // Overlong forms and surrogates are not characters.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length: C0 80 decodes to 0, below 0x80, so it is overlong. An invalid byte
    // advances p by one, so the bytes after it are read again as possible leads.
    valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!valid) {
      unit(0xFFFD);
      ++p;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800 + (code >> 10));
      unit(0xDC00 + (code & 0x3FF));
    } else {
      unit(code);
    }
    p += length;
  }
  put('"');
}

void JsonWriter::raw(const Json& value) {
  before_value();
  if (style_ == JsonStyle::compact) {
    // The replace handler puts U+FFFD for invalid UTF-8 instead of throwing. Non-ASCII is kept as
    // UTF-8 here, whatever ascii_only_ says.
    put(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  } else {
    // The library indents from column zero. Adding the writer's depth after each newline lines the
    // nested lines up, closing bracket included.
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    // Re-indent nested lines to the writer's current depth.
    const std::size_t width = stack_.size() * 2;
    std::string_view rest = text;
    for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
      put(rest.substr(0, nl + 1));
      std::memset(room(width), ' ', width);
      length_ += width;
      rest.remove_prefix(nl + 1);
    }
    put(rest);
  }
}

std::string quoted_beginning(std::string_view text) {
  // Counted in characters (UTF-8 sequences), never cut inside one.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes are skipped, so a multi-byte character counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cut before the 61st character's lead byte: 61 ASCII characters give 60 and "…"; exactly 60
    // come back whole.
    if (chars++ == kQuotedValueChars) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Dumped as JSON, so the quoted text shows its quotes and escapes.
    case Json::value_t::string: return "string " + Json(quoted_beginning(value.get_ref<const std::string&>())).dump();
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::array:
    case Json::value_t::binary: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return json_error("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

// On a non-object, object_ stays null and the error is kept. Every later field read returns at
// once.
ObjectReader::ObjectReader(const Json& value, std::string_view record_name) {
  if (!value.is_object()) {
    error_ = invalid_type(value, "struct " + std::string(record_name));
    return;
  }
  object_ = &value;
}

void ObjectReader::missing(std::string_view key) {
  error_ = json_error("missing field `" + std::string(key) + "`");
}

const Json* ObjectReader::find(std::string_view key) const {
  if (!object_) return nullptr;
  auto it = object_->find(key);
  // The pointer is into the caller's document and lives as long as it does.
  return it == object_->end() ? nullptr : &*it;
}

}  // namespace tavrel
