// Strict one-pass reading of large stored records, straight from the file's
// text into the records without building a document tree.
//
// A record takes part by providing, next to its declaration,
//   template <class V> void visit_json_fields(V& v, Record& r)
// which names every field in declaration order with one of
//   v.required("key", r.field);   // must be present
//   v.optional("key", r.opt);     // std::optional: missing or null is absent
//   v.defaulted("key", r.field);  // missing keeps the default; null refused
//   v.optional_listed("key", r.opt);  // as optional, but an array must list it
// A record is read from an object (keys in any order, unknown keys skipped,
// a repeated key of the record refused) or from an array of its values in
// declaration order, which may end early only after the last required key.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dates.hpp"
#include "platform/json.hpp"

namespace tavrel {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Keeps the first failure, with the line and column where it happened.
  bool fail(std::string_view reason);

  void skip_ws();
  char peek();  // next non-white-space byte, 0 at the end
  bool at_end() {
    skip_ws();
    return pos_ >= text_.size();
  }

  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_double(double& out);
  bool read_u64(std::uint64_t& out);
  bool read_i64(std::int64_t& out);
  bool consume_null();  // true (and consumed) when the next value is null
  bool skip_value(int depth = 0);
  // Skips the next value and hands back its text, for parts kept as a
  // document rather than as a record.
  bool capture_value(std::string_view& out);

  bool begin_object();
  // Moves to the next member and reads its key; false at the closing brace.
  bool next_member(std::string& key, bool& first);
  bool begin_array();
  // Moves to the next element; false at the closing bracket.
  bool next_element(bool& first);

  std::string_view describe_next();

 private:
  bool expect(char c, std::string_view what);
  bool number_token(std::string_view& token, bool& integral);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

template <class T>
bool read_stream_value(JsonCursor& c, T& out);

namespace json_stream_detail {

// The three visits over a record's fields.
class FieldVisitor {
 public:
  enum class Mode { positional, finish, names };

  FieldVisitor(JsonCursor& c, Mode mode) : c_(c), mode_(mode) {}

  std::size_t position = 0;   // positional: the field's index
  std::vector<std::string_view>* names = nullptr;  // names: collected here
  std::size_t index = 0;      // fields visited so far
  std::bitset<64> seen;

  // In positional mode only the field at `position` does any work; the
  // other calls are a counter step, kept inline.
  template <class T>
  [[gnu::always_inline]] void required(std::string_view name, T& field) {
    if (index++ == position || mode_ != Mode::positional) visit(name, field, Kind::required, index - 1);
  }
  template <class T>
  [[gnu::always_inline]] void optional(std::string_view name, std::optional<T>& field) {
    if (index++ == position || mode_ != Mode::positional) visit(name, field, Kind::optional, index - 1);
  }
  template <class T>
  [[gnu::always_inline]] void defaulted(std::string_view name, T& field) {
    if (index++ == position || mode_ != Mode::positional) visit(name, field, Kind::defaulted, index - 1);
  }
  // Absent or null in the object form; the array form must hold it (null
  // allowed), for records whose arrays are always complete.
  template <class T>
  [[gnu::always_inline]] void optional_listed(std::string_view name, std::optional<T>& field) {
    if (index++ == position || mode_ != Mode::positional) visit(name, field, Kind::optional_listed, index - 1);
  }

  bool array_form = false;    // set while a record is read from an array

  void reset(Mode mode) {
    mode_ = mode;
    index = 0;
  }

 private:
  enum class Kind { required, optional, defaulted, optional_listed };

  template <class T>
  void visit(std::string_view name, T& field, Kind kind, std::size_t i) {
    if (c_.failed()) return;
    switch (mode_) {
      case Mode::names:
        names->push_back(name);
        return;
      case Mode::positional:
        seen[i] = true;
        read_field(field, kind);
        return;
      case Mode::finish:
        if (seen[i]) return;
        if (kind == Kind::required || (kind == Kind::optional_listed && array_form)) {
          c_.fail("missing field `" + std::string(name) + "`");
        } else if constexpr (is_optional<T>::value) {
          field.reset();
        }
        return;
    }
  }

  template <class T>
  void read_field(T& field, Kind kind) {
    if constexpr (is_optional<T>::value) {
      if (c_.consume_null()) {
        field.reset();
        return;
      }
      typename T::value_type value{};
      if (read_stream_value(c_, value)) field = std::move(value);
    } else {
      (void)kind;
      read_stream_value(c_, field);
    }
  }

  JsonCursor& c_;
  Mode mode_;
};

// The record's keys in declaration order, collected once per type.
template <class T>
const std::vector<std::string_view>& field_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> collected;
    JsonCursor dummy("");
    FieldVisitor v(dummy, FieldVisitor::Mode::names);
    v.names = &collected;
    T record{};
    visit_json_fields(v, record);
    return collected;
  }();
  return names;
}

template <class T>
bool read_record(JsonCursor& c, T& out) {
  using Mode = FieldVisitor::Mode;
  const auto& names = field_names<T>();
  FieldVisitor v(c, Mode::positional);
  const char open = c.peek();
  if (open == '{') {
    c.begin_object();
    std::string key;
    bool first = true;
    std::size_t hint = 0;  // stored files list the keys in declaration order
    while (c.next_member(key, first)) {
      std::size_t index = names.size();
      if (hint < names.size() && names[hint] == key) {
        index = hint;
      } else {
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (names[i] == key) {
            index = i;
            break;
          }
        }
      }
      if (index == names.size()) {
        if (!c.skip_value()) return false;
        continue;
      }
      if (v.seen[index]) return c.fail("duplicate field `" + key + "`");
      hint = index + 1;
      v.reset(Mode::positional);
      v.position = index;
      visit_json_fields(v, out);
      if (c.failed()) return false;
    }
  } else if (open == '[') {
    c.begin_array();
    v.array_form = true;
    const std::size_t total = names.size();
    bool first = true;
    std::size_t position = 0;
    while (c.next_element(first)) {
      if (position >= total) return c.fail("invalid length, expected fewer elements in array");
      v.reset(Mode::positional);
      v.position = position++;
      visit_json_fields(v, out);
      if (c.failed()) return false;
    }
  } else {
    return c.fail(std::string("invalid type: ") + std::string(c.describe_next()) + ", expected a record");
  }
  if (c.failed()) return false;
  v.reset(Mode::finish);
  visit_json_fields(v, out);
  return !c.failed();
}

}  // namespace json_stream_detail

template <class T>
concept StreamRecord = requires(json_stream_detail::FieldVisitor& v, T& r) { visit_json_fields(v, r); };

template <class T>
bool read_stream_value(JsonCursor& c, T& out) {
  if constexpr (std::same_as<T, std::string>) {
    return c.read_string(out);
  } else if constexpr (std::same_as<T, bool>) {
    return c.read_bool(out);
  } else if constexpr (std::same_as<T, double>) {
    return c.read_double(out);
  } else if constexpr (std::integral<T> && std::is_unsigned_v<T>) {
    std::uint64_t v = 0;
    if (!c.read_u64(v)) return false;
    if (v > std::numeric_limits<T>::max()) {
      return c.fail("invalid value: integer `" + std::to_string(v) + "`, expected u" +
                    std::to_string(sizeof(T) * 8));
    }
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::integral<T>) {
    std::int64_t v = 0;
    if (!c.read_i64(v)) return false;
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
      return c.fail("invalid value: integer out of range");
    }
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::same_as<T, std::chrono::year_month_day>) {
    std::string text;
    if (!c.read_string(text)) return false;
    auto date = parse_date(text);
    if (!date) return c.fail("invalid date `" + text + "`");
    out = *date;
    return true;
  } else if constexpr (std::same_as<T, Json>) {
    std::string_view text;
    if (!c.capture_value(text)) return false;
    auto doc = parse_json(text);
    if (!doc) return c.fail(doc.error());
    out = std::move(*doc);
    return true;
  } else if constexpr (JsonEnum<T>) {
    std::string text;
    if (!c.read_string(text)) return false;
    for (const auto& [v, name] : json_names(T{})) {
      if (name == text) {
        out = v;
        return true;
      }
    }
    return c.fail("unknown variant `" + text + "`");
  } else if constexpr (is_optional<T>::value) {
    if (c.consume_null()) {
      out.reset();
      return true;
    }
    typename T::value_type value{};
    if (!read_stream_value(c, value)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (is_vector<T>::value) {
    if (c.peek() != '[') return c.fail(std::string("invalid type: ") + std::string(c.describe_next()) + ", expected a sequence");
    c.begin_array();
    out.clear();
    bool first = true;
    while (c.next_element(first)) {
      typename T::value_type item{};
      if (!read_stream_value(c, item)) return false;
      out.push_back(std::move(item));
    }
    return !c.failed();
  } else {
    static_assert(StreamRecord<T>, "no stream reader for this type");
    return json_stream_detail::read_record(c, out);
  }
}

// Reads a whole stored file holding one record: no byte-order mark, nothing
// but white space after the record.
template <class T>
JsonResult<T> read_stream_document(std::string_view text) {
  JsonCursor c(text);
  if (text.starts_with("\xEF\xBB\xBF")) c.fail("byte-order mark before the record");
  T record{};
  if (!c.failed()) read_stream_value(c, record);
  if (!c.failed() && !c.at_end()) c.fail("trailing characters");
  if (c.failed()) return std::unexpected(c.error());
  return record;
}

}  // namespace tavrel
