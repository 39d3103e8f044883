#include "platform/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace tavrel {

JsonResult<Json> parse_json(std::string_view text) {
  // The JSON library would skip a byte-order mark; a stored file never has one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(JsonError("expected value at line 1 column 1"));
  std::vector<std::unordered_set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto check_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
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
    return true;
  };
  try {
    Json doc = Json::parse(text.begin(), text.end(), check_keys, true, false);
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
    return doc;
  } catch (const Json::exception& e) {
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
    return std::unexpected(std::string(e.what()));
  }
}

std::string format_json_double(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  std::string text(buf, end);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  out_.append(stack_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (style_ == JsonStyle::pretty) newline_indent();
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({true, true});
}

void JsonWriter::end_object() {
  bool was_empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == JsonStyle::pretty && !was_empty) newline_indent();
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, true});
}

void JsonWriter::end_array() {
  bool was_empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == JsonStyle::pretty && !was_empty) newline_indent();
  out_ += ']';
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_escaped(name);
  out_ += style_ == JsonStyle::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_escaped(value);
}

void JsonWriter::append_escaped(std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Skip eight bytes at a time that need no escape.
    while (i + 8 <= value.size()) {
      std::uint64_t w;
      std::memcpy(&w, value.data() + i, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
      if (has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs)) break;
      i += 8;
    }
    if (i >= value.size()) break;
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(value.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 0xF];
    }
  }
  out_.append(value.data() + run, value.size() - run);
  out_ += '"';
}

void JsonWriter::number(std::uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void JsonWriter::number(std::int64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void JsonWriter::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    failed_ = true;
    out_ += "null";
    return;
  }
  out_ += format_json_double(value);
}

void JsonWriter::raw(const Json& value) {
  before_value();
  if (style_ == JsonStyle::compact) {
    out_ += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } else {
    std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    // Re-indent nested lines to the writer's current depth.
    std::string pad(stack_.size() * 2, ' ');
    for (char c : text) {
      out_ += c;
      if (c == '\n') out_ += pad;
    }
  }
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

JsonError invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

ObjectReader::ObjectReader(const Json& value, std::string_view record_name) {
  if (!value.is_object()) {
    error_ = invalid_type(value, "struct " + std::string(record_name));
    return;
  }
  object_ = &value;
}

const Json* ObjectReader::find(std::string_view key) const {
  if (!object_) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

}  // namespace tavrel
