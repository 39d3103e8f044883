// A trial reader of stored records through simdjson's On-Demand API, driven
// by the records' own field lists (visit_json_fields) under the same strict
// rules as platform/json_stream.hpp, for measuring the one against the other.
// The application does not use it.
//
// What simdjson checks by itself: UTF-8 over the whole text, unescaped
// control characters in strings, the structure of what is walked, escapes
// and surrogates of the strings that are decoded, the grammar and range of
// the numbers that are read. What is checked here by hand: a repeated key
// of a record, missing keys, unknown values walked to the end (On-Demand
// skips an unread value without checking it), their numbers' grammar (read
// without converting, so that 1e999 passes as it does today), the nesting
// limit inside unknown values, a byte-order mark and text after the record.
//
// A record's fields are found without knowing where they lie in the record:
// one pass of the field list takes the members in the order the writers
// write them; a member out of that order is found by name and read by a
// second visit that stops at its field.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dates.hpp"
#include "platform/json.hpp"

namespace tavrel::ondemand_trial {

namespace od = simdjson::ondemand;

// Lists of the root record that are only checked and counted (as
// CountedLists in platform/json_stream.hpp): each element is read into one
// scratch record and let go of.
struct CountedKeys {
  std::vector<std::string_view> keys;
  std::vector<std::size_t> counts = std::vector<std::size_t>(keys.size(), 0);
};

class Reader {
 public:
  Reader(std::string_view text, od::document& doc) : text_(text), doc_(doc) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Keeps the first failure, with the line and column of the reading position.
  bool fail(std::string_view reason) {
    if (!error_.empty()) return false;
    const char* at = text_.data() + text_.size();
    const char* location = nullptr;
    if (doc_.current_location().get(location) == simdjson::SUCCESS) at = location;
    std::size_t line = 1;
    const char* line_start = text_.data();
    for (const char* p = text_.data(); p < at; ++p) {
      if (*p == '\n') {
        ++line;
        line_start = p + 1;
      }
    }
    error_ = std::string(reason) + " at line " + std::to_string(line) + " column " +
             std::to_string(static_cast<std::size_t>(at - line_start) + 1);
    return false;
  }
  bool fail(simdjson::error_code code) { return fail(simdjson::error_message(code)); }

  // What the value is, for a failure's reason.
  static std::string_view describe(od::value& v) {
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) return "a malformed value";
    switch (type) {
      case od::json_type::object: return "a map";
      case od::json_type::array: return "a sequence";
      case od::json_type::string: return "a string";
      case od::json_type::boolean: return "a boolean";
      case od::json_type::null: return "null";
      case od::json_type::number: return "a number";
    }
    return "a value";
  }
  bool wrong_type(od::value& v, simdjson::error_code code, std::string_view expected) {
    if (code != simdjson::INCORRECT_TYPE) return fail(code);
    return fail("invalid type: " + std::string(describe(v)) + ", expected " + std::string(expected));
  }

  CountedKeys* counted = nullptr;  // the root record's only
  int depth = 0;                   // of records, for the counted lists

 private:
  std::string_view text_;
  od::document& doc_;
  std::string error_;
};

template <class T>
bool read_value(Reader& r, od::value v, T& out);

namespace detail {

enum class FieldKind : std::uint8_t { required, optional, defaulted, optional_listed };

// A record's keys in declaration order, learnt once per type.
struct FieldNames {
  std::vector<std::string_view> names;
  std::vector<FieldKind> kinds;
  std::vector<bool> plain;  // printable ASCII without quote or backslash: compared as written

  std::size_t index_of(std::string_view key) const {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), key) - names.begin());
  }
};

class NameCollector {
 public:
  FieldNames result;
  template <class F>
  void required(std::string_view name, F&) { add(name, FieldKind::required); }
  template <class F>
  void optional(std::string_view name, std::optional<F>&) { add(name, FieldKind::optional); }
  template <class F>
  void defaulted(std::string_view name, F&) { add(name, FieldKind::defaulted); }
  template <class F>
  void optional_listed(std::string_view name, std::optional<F>&) { add(name, FieldKind::optional_listed); }

 private:
  void add(std::string_view name, FieldKind kind) {
    result.names.push_back(name);
    result.kinds.push_back(kind);
    result.plain.push_back(std::all_of(name.begin(), name.end(),
                                       [](char ch) { return ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\'; }));
  }
};

template <class T>
const FieldNames& field_names() {
  static const FieldNames names = [] {
    T record{};
    NameCollector collector;
    visit_json_fields(collector, record);
    return std::move(collector.result);
  }();
  return names;
}

// Which of a record's fields were met; any number of fields.
class SeenSet {
 public:
  explicit SeenSet(std::size_t count) {
    if (count > 128) more_.resize(count);
  }
  bool test(std::size_t i) const { return more_.empty() ? (bits_[i / 64] >> (i % 64)) & 1u : more_[i]; }
  void set(std::size_t i) {
    if (more_.empty()) {
      bits_[i / 64] |= std::uint64_t{1} << (i % 64);
    } else {
      more_[i] = true;
    }
  }

 private:
  std::uint64_t bits_[2] = {0, 0};
  std::vector<bool> more_;
};

// A list of the root record named in `counted`: checked element by element
// into one scratch element, and counted.
template <class F>
bool count_list(Reader& r, od::value v, std::size_t& count) {
  od::array list;
  if (auto e = v.get_array().get(list)) return r.wrong_type(v, e, "a sequence");
  typename F::value_type scratch{};
  count = 0;
  for (auto element : list) {
    od::value item;
    if (auto e = std::move(element).get(item)) return r.fail(e);
    if (!read_value(r, item, scratch)) return false;
    ++count;
  }
  return !r.failed();
}

template <class F>
bool read_field(Reader& r, od::value v, std::string_view name, F& field) {
  if constexpr (is_vector<F>::value) {
    if (r.counted != nullptr && r.depth == 1) {
      for (std::size_t k = 0; k < r.counted->keys.size(); ++k) {
        if (r.counted->keys[k] == name) return count_list<F>(r, v, r.counted->counts[k]);
      }
    }
  }
  return read_value(r, v, field);
}

// Takes the members in declaration order while they come so.
class InOrderPass {
 public:
  InOrderPass(Reader& r, od::object_iterator& at, od::object_iterator& end, SeenSet& seen, const FieldNames& names)
      : r_(r), at_(at), end_(end), seen_(seen), names_(names) {
    load();
  }
  bool has_member() const { return have_; }
  od::field& member() { return member_; }
  // On to the next member, once the current one is read or skipped.
  void next() {
    ++at_;
    load();
  }

  template <class F>
  void required(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void optional(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void defaulted(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void optional_listed(std::string_view name, F& field) { take(name, field); }

 private:
  void load() {
    have_ = false;
    if (r_.failed() || !(at_ != end_)) return;
    if (auto e = (*at_).get(member_)) {
      r_.fail(e);
      return;
    }
    have_ = true;
  }
  template <class F>
  void take(std::string_view name, F& field) {
    const std::size_t index = index_++;
    if (!have_ || r_.failed() || !names_.plain[index] || !member_.key().unsafe_is_equal(name)) return;
    seen_.set(index);
    if (read_field(r_, member_.value(), name, field)) next();
  }

  Reader& r_;
  od::object_iterator& at_;
  od::object_iterator& end_;
  SeenSet& seen_;
  const FieldNames& names_;
  od::field member_;
  bool have_ = false;
  std::size_t index_ = 0;
};

// Reads the one field at `target`.
class FieldAt {
 public:
  FieldAt(Reader& r, od::value v, std::size_t target) : r_(r), v_(v), target_(target) {}
  template <class F>
  void required(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void optional(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void defaulted(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void optional_listed(std::string_view name, F& field) { take(name, field); }

 private:
  template <class F>
  void take(std::string_view name, F& field) {
    if (index_++ == target_) read_field(r_, v_, name, field);
  }
  Reader& r_;
  od::value v_;
  std::size_t target_;
  std::size_t index_ = 0;
};

// Takes the elements of the array form in declaration order.
class ArrayPass {
 public:
  ArrayPass(Reader& r, od::array_iterator& at, od::array_iterator& end, SeenSet& seen)
      : r_(r), at_(at), end_(end), seen_(seen) {}
  template <class F>
  void required(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void optional(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void defaulted(std::string_view name, F& field) { take(name, field); }
  template <class F>
  void optional_listed(std::string_view name, F& field) { take(name, field); }

 private:
  template <class F>
  void take(std::string_view name, F& field) {
    const std::size_t index = index_++;
    if (r_.failed() || !(at_ != end_)) return;
    od::value v;
    if (auto e = (*at_).get(v)) {
      r_.fail(e);
      return;
    }
    seen_.set(index);
    if (read_field(r_, v, name, field)) ++at_;
  }
  Reader& r_;
  od::array_iterator& at_;
  od::array_iterator& end_;
  SeenSet& seen_;
  std::size_t index_ = 0;
};

// The fields not met: a missing required one fails (in the array form an
// optional_listed one too); an absent optional one is reset.
class Finish {
 public:
  Finish(Reader& r, const SeenSet& seen, bool array_form) : r_(r), seen_(seen), array_form_(array_form) {}
  template <class F>
  void required(std::string_view name, F&) { missing(name, true); }
  template <class F>
  void optional(std::string_view, std::optional<F>& field) {
    if (!seen_.test(index_++)) field.reset();
  }
  template <class F>
  void defaulted(std::string_view, F&) { ++index_; }
  template <class F>
  void optional_listed(std::string_view name, std::optional<F>& field) {
    if (!seen_.test(index_) && !array_form_) field.reset();
    missing(name, array_form_);
  }

 private:
  void missing(std::string_view name, bool needed) {
    if (!seen_.test(index_++) && needed && !r_.failed()) r_.fail("missing field `" + std::string(name) + "`");
  }
  Reader& r_;
  const SeenSet& seen_;
  bool array_form_;
  std::size_t index_ = 0;
};

// A JSON number's grammar, for numbers walked past without being read.
inline bool is_json_number(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\t' ||
                            token.back() == '\r')) {
    token.remove_suffix(1);
  }
  std::size_t i = 0;
  const std::size_t n = token.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && token[i] >= '0' && token[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && token[i] == '-') ++i;
  if (i < n && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

// Walks a value that no field takes, checking it to the end as JSON.
inline bool check_unknown(Reader& r, od::value v, int depth = 0) {
  if (depth > 128) return r.fail("recursion limit exceeded");
  od::json_type type;
  if (auto e = v.type().get(type)) return r.fail(e);
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (auto e = v.get_object().get(object)) return r.fail(e);
      for (auto member : object) {
        od::field field;
        if (auto e = std::move(member).get(field)) return r.fail(e);
        std::string_view key;
        if (auto e = field.unescaped_key().get(key)) return r.fail(e);
        if (!check_unknown(r, field.value(), depth + 1)) return false;
      }
      return !r.failed();
    }
    case od::json_type::array: {
      od::array array;
      if (auto e = v.get_array().get(array)) return r.fail(e);
      for (auto element : array) {
        od::value item;
        if (auto e = std::move(element).get(item)) return r.fail(e);
        if (!check_unknown(r, item, depth + 1)) return false;
      }
      return !r.failed();
    }
    case od::json_type::string: {
      std::string_view text;
      if (auto e = v.get_string().get(text)) return r.fail(e);
      return true;
    }
    case od::json_type::boolean: {
      bool flag = false;
      if (auto e = v.get_bool().get(flag)) return r.fail(e);
      return true;
    }
    case od::json_type::null: {
      bool null = false;
      if (auto e = v.is_null().get(null)) return r.fail(e);
      return null || r.fail("expected value");
    }
    case od::json_type::number: {
      return is_json_number(v.raw_json_token()) || r.fail("invalid number");
    }
  }
  return r.fail("expected value");
}

template <class T>
bool read_record(Reader& r, od::value v, T& out) {
  const FieldNames& names = field_names<T>();
  SeenSet seen(names.names.size());
  od::json_type type;
  if (auto e = v.type().get(type)) return r.fail(e);
  ++r.depth;
  bool array_form = false;
  if (type == od::json_type::object) {
    od::object object;
    if (auto e = v.get_object().get(object)) return r.fail(e);
    od::object_iterator at, end;
    if (auto e = object.begin().get(at)) return r.fail(e);
    if (auto e = object.end().get(end)) return r.fail(e);
    InOrderPass pass(r, at, end, seen, names);
    visit_json_fields(pass, out);
    // The members out of declaration order, and unknown ones.
    while (pass.has_member() && !r.failed()) {
      od::field& member = pass.member();
      std::string_view key;
      if (auto e = member.unescaped_key().get(key)) return r.fail(e);
      const std::size_t index = names.index_of(key);
      if (index == names.names.size()) {
        if (!check_unknown(r, member.value())) return false;
      } else {
        if (seen.test(index)) return r.fail("duplicate field `" + std::string(key) + "`");
        seen.set(index);
        FieldAt field(r, member.value(), index);
        visit_json_fields(field, out);
        if (r.failed()) return false;
      }
      pass.next();
    }
  } else if (type == od::json_type::array) {
    array_form = true;
    od::array array;
    if (auto e = v.get_array().get(array)) return r.fail(e);
    od::array_iterator at, end;
    if (auto e = array.begin().get(at)) return r.fail(e);
    if (auto e = array.end().get(end)) return r.fail(e);
    ArrayPass pass(r, at, end, seen);
    visit_json_fields(pass, out);
    if (!r.failed() && at != end) return r.fail("invalid length, expected fewer elements in array");
  } else {
    return r.fail("invalid type: " + std::string(Reader::describe(v)) + ", expected a record");
  }
  if (r.failed()) return false;
  Finish finish(r, seen, array_form);
  visit_json_fields(finish, out);
  --r.depth;
  return !r.failed();
}

template <class T>
concept Record = requires(NameCollector& c, T& r) { visit_json_fields(c, r); };

}  // namespace detail

template <class T>
bool read_value(Reader& r, od::value v, T& out) {
  if constexpr (std::same_as<T, std::string>) {
    std::string_view text;
    if (auto e = v.get_string().get(text)) return r.wrong_type(v, e, "a string");
    out.assign(text);
    return true;
  } else if constexpr (std::same_as<T, bool>) {
    if (auto e = v.get_bool().get(out)) return r.wrong_type(v, e, "a boolean");
    return true;
  } else if constexpr (std::same_as<T, double>) {
    if (auto e = v.get_double().get(out)) return r.wrong_type(v, e, "f64");
    return true;
  } else if constexpr (std::integral<T> && std::is_unsigned_v<T>) {
    std::uint64_t value = 0;
    if (auto e = v.get_uint64().get(value)) return r.wrong_type(v, e, "u64");
    if (value > std::numeric_limits<T>::max()) {
      return r.fail("invalid value: integer `" + std::to_string(value) + "`, expected u" +
                    std::to_string(sizeof(T) * 8));
    }
    out = static_cast<T>(value);
    return true;
  } else if constexpr (std::integral<T>) {
    std::int64_t value = 0;
    if (auto e = v.get_int64().get(value)) return r.wrong_type(v, e, "i64");
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
      return r.fail("invalid value: integer out of range");
    }
    out = static_cast<T>(value);
    return true;
  } else if constexpr (std::same_as<T, std::chrono::year_month_day>) {
    std::string_view text;
    if (auto e = v.get_string().get(text)) return r.wrong_type(v, e, "a date");
    auto date = parse_date(text);
    if (!date) return r.fail("invalid date `" + std::string(text) + "`");
    out = *date;
    return true;
  } else if constexpr (JsonEnum<T>) {
    std::string_view text;
    if (auto e = v.get_string().get(text)) return r.wrong_type(v, e, "a variant name");
    for (const auto& [value, name] : json_names(T{})) {
      if (name == text) {
        out = value;
        return true;
      }
    }
    return r.fail("unknown variant `" + std::string(text) + "`");
  } else if constexpr (JsonStringValue<T>) {
    std::string_view text;
    if (auto e = v.get_string().get(text)) return r.wrong_type(v, e, "a string");
    assign_json_string(out, text);
    return true;
  } else if constexpr (is_optional<T>::value) {
    bool null = false;
    if (auto e = v.is_null().get(null)) return r.fail(e);
    if (null) {
      out.reset();
      return true;
    }
    return read_value(r, v, out.emplace());
  } else if constexpr (is_vector<T>::value) {
    od::array list;
    if (auto e = v.get_array().get(list)) return r.wrong_type(v, e, "a sequence");
    out.clear();
    std::size_t count = 0;
    if (auto e = list.count_elements().get(count)) return r.fail(e);
    out.reserve(count);
    for (auto element : list) {
      od::value item;
      if (auto e = std::move(element).get(item)) return r.fail(e);
      // Read in place: a large record is never moved after it is read.
      if (!read_value(r, item, out.emplace_back())) return false;
    }
    return !r.failed();
  } else {
    static_assert(detail::Record<T>, "no reader for this type");
    return detail::read_record(r, v, out);
  }
}

// Reads a whole stored file's text held in `text` (padded as simdjson needs
// it: `text` is a view of a simdjson::padded_string or alike): one record, no
// byte-order mark, nothing but white space after it.
// With `index_seconds`, the time of simdjson's first pass is put there.
template <class T>
std::expected<T, std::string> read_document(od::parser& parser, simdjson::padded_string_view text,
                                            CountedKeys* counted = nullptr, double* index_seconds = nullptr) {
  const std::string_view view(text.data(), text.size());
  od::document doc;
  T record{};
  Reader r(view, doc);
  r.counted = counted;
  if (view.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before the record"));
  const auto start = std::chrono::steady_clock::now();
  if (auto e = parser.iterate(text).get(doc)) return std::unexpected(std::string(simdjson::error_message(e)));
  if (index_seconds != nullptr) {
    *index_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  od::value root;
  if (auto e = doc.get_value().get(root)) {
    r.fail(e == simdjson::SCALAR_DOCUMENT_AS_VALUE ? std::string("invalid type: a scalar, expected a record")
                                                   : std::string(simdjson::error_message(e)));
  } else if (read_value(r, root, record)) {
    const char* at = nullptr;
    if (doc.current_location().get(at) != simdjson::OUT_OF_BOUNDS) r.fail("trailing characters");
  }
  if (r.failed()) return std::unexpected(r.error());
  return record;
}

}  // namespace tavrel::ondemand_trial
