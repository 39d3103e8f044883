// JSON conventions shared by every record of the application.
//
// Writing goes through JsonWriter, a streaming writer that produces either the
// compact form (command answers) or the two-space pretty form (stored files),
// keys in the order the caller writes them. Reading parses into an ordered
// document (duplicate keys refused) and read_value pulls values out of it,
// naming the first problem in the reader's own wording. A record lists its
// fields once (visit_json_fields); the list drives its writer, its reading
// from a document and its one-pass reading from a file (json_stream.hpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace tavrel {

using Json = nlohmann::ordered_json;

// A reading of JSON fails with PARSE_FAILED, its message the reader's
// description of why the text or value does not fit the expected shape.
inline Error json_error(std::string reason) { return Error(ErrorCode::parse_failed, std::move(reason)); }
inline std::unexpected<Error> json_failure(std::string reason) { return std::unexpected(json_error(std::move(reason))); }

// Parses JSON text. A key given twice in one object is refused, as is any
// trailing text after the value.
Result<Json> parse_json(std::string_view text);

enum class JsonStyle { compact, pretty };

class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::compact) : style_(style) {}
  // Hands the text to `output` a piece at a time instead of keeping it
  // whole; finish() hands over the rest and tells whether all was taken.
  JsonWriter(JsonStyle style, std::function<bool(std::string_view)> output);
  bool finish();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void string(std::string_view value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // Shortest text that reads back to the same value. A value that is not
  // finite cannot be written: the writer remembers the failure.
  void number(double value);
  // Splices an already serialised value in (compact JSON text).
  void raw(const Json& value);
  // From here on (until turned off), strings and keys are written with every
  // character beyond ASCII as a \u escape (a surrogate pair beyond U+FFFF):
  // a web page's script engine reads an all-ASCII text several times faster
  // than the same values in UTF-8 with Japanese in them.
  void set_ascii_only(bool on) { ascii_only_ = on; }
  bool ascii_only() const { return ascii_only_; }

  bool failed() const { return failed_; }
  const std::string& text() const {
    out_.resize(length_);
    return out_;
  }
  std::string take() {
    out_.resize(length_);
    length_ = 0;
    return std::move(out_);
  }

 private:
  void before_value();
  void newline_indent();
  void append_escaped(std::string_view value);
  void append_escaped_ascii(std::string_view value);
  void put_escape(unsigned char c);
  // Room for `n` more bytes at the end of the text; the text is written
  // in place and its length kept apart from the buffer's size.
  char* room(std::size_t n) {
    if (out_.size() - length_ < n) grow(n);
    return out_.data() + length_;
  }
  void grow(std::size_t n);
  void put(char c) { *room(1) = c; ++length_; }
  void put(std::string_view s) {
    char* at = room(s.size());
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    length_ += s.size();
  }

  struct Level {
    bool object;
    bool empty;
  };
  mutable std::string out_;
  std::size_t length_ = 0;
  std::function<bool(std::string_view)> output_;
  bool output_failed_ = false;
  JsonStyle style_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  bool failed_ = false;
  bool ascii_only_ = false;
};

// Shortest round-trip text of a finite double, always with a fraction or an
// exponent so that it reads back as a floating-point number ("3.0", "0.1").
std::string format_json_double(double value);

// ---- writing values ------------------------------------------------------

inline void write_json(JsonWriter& w, bool v) { w.boolean(v); }
inline void write_json(JsonWriter& w, std::string_view v) { w.string(v); }
inline void write_json(JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_json(JsonWriter& w, const char* v) { w.string(v); }
inline void write_json(JsonWriter& w, double v) { w.number(v); }
inline void write_json(JsonWriter& w, const Json& v) { w.raw(v); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
void write_json(JsonWriter& w, T v) {
  if constexpr (std::is_signed_v<T>) {
    w.number(static_cast<std::int64_t>(v));
  } else {
    w.number(static_cast<std::uint64_t>(v));
  }
}
template <class T>
void write_json(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}
template <class T>
void write_json(JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) write_json(w, item);
  w.end_array();
}
template <class V>
void write_json(JsonWriter& w, const std::map<std::string, V>& m) {
  w.begin_object();
  for (const auto& [k, v] : m) {
    w.key(k);
    write_json(w, v);
  }
  w.end_object();
}

template <class T>
void write_field(JsonWriter& w, std::string_view key, const T& value) {
  w.key(key);
  write_json(w, value);
}

// ---- records -------------------------------------------------------------

// A record takes part by providing, next to its declaration, one list of its
// fields in declaration order:
//   template <class V> void visit_json_fields(V& v, Record& r) {
//     v.required("key", r.field);       // must be present
//     v.optional("key", r.opt);         // std::optional: missing or null is absent
//     v.defaulted("key", r.field);      // missing keeps the default; null refused
//     v.optional_listed("key", r.opt);  // as optional, but an array must list it
//   }
// The list drives its writer (write_json below, unless the record declares a
// writer of its own), its reading from a document (read_value) and its
// one-pass reading from a file (platform/json_stream.hpp).
// Writes each listed field as `key: value`, in the list's order.
class JsonFieldWriter {
 public:
  explicit JsonFieldWriter(JsonWriter& w) : w_(w) {}
  template <class T>
  void required(std::string_view key, const T& value) { write_field(w_, key, value); }
  template <class T>
  void optional(std::string_view key, const std::optional<T>& value) { write_field(w_, key, value); }
  template <class T>
  void defaulted(std::string_view key, const T& value) { write_field(w_, key, value); }
  template <class T>
  void optional_listed(std::string_view key, const std::optional<T>& value) { write_field(w_, key, value); }

 private:
  JsonWriter& w_;
};

template <class T>
concept JsonRecord = requires(JsonFieldWriter& v, T& r) { visit_json_fields(v, r); };

template <JsonRecord T>
void write_json(JsonWriter& w, const T& record) {
  w.begin_object();
  JsonFieldWriter fields(w);
  // The field list takes the record to read into as well; writing only
  // reads it.
  visit_json_fields(fields, const_cast<T&>(record));
  w.end_object();
}

struct JsonWriteFailure {
  std::string reason;
};

// Serialises any value with a write_json overload.
template <class T>
std::expected<std::string, JsonWriteFailure> to_json_text(const T& value,
                                                          JsonStyle style = JsonStyle::compact) {
  JsonWriter w(style);
  write_json(w, value);
  if (w.failed()) return std::unexpected(JsonWriteFailure{"a number is not finite"});
  return w.take();
}

// ---- enumerations --------------------------------------------------------

// An enumeration takes part in JSON by providing, next to its declaration,
//   std::span<const std::pair<E, std::string_view>> json_names(E);
// listing every value with its exact name.
template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) { json_names(e); };

template <JsonEnum E>
std::string_view enum_name(E value) {
  for (const auto& [v, name] : json_names(E{})) {
    if (v == value) return name;
  }
  return {};
}

template <JsonEnum E>
void write_json(JsonWriter& w, E value) {
  w.string(enum_name(value));
}

// ---- values held in another form than their text -------------------------

// A value written as a JSON string but held in another form (a digest as its
// bytes, say) takes part by providing, next to its declaration, a write_json
// overload and
//   void assign_json_string(T& out, std::string_view text);
// which takes any string's text; the readers hand it the text without
// keeping it.
template <class T>
concept JsonStringValue = requires(T& out, std::string_view text) { assign_json_string(out, text); };

// ---- reading values ------------------------------------------------------

// Values other than records with a field list are read by an explicit
// specialisation declared next to them.
template <class T>
Result<T> read_json(const Json& value);

// A value as a reason quotes it: its first kQuotedValueChars characters and
// "…" when it is longer, so a refusal never repeats a long argument.
inline constexpr std::size_t kQuotedValueChars = 60;
std::string quoted_beginning(std::string_view text);

std::string describe_json_value(const Json& value);
Error invalid_type(const Json& value, std::string_view expected);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class Codes>
struct is_vector<ErrorList<Codes>> : std::true_type {};
template <class T>
struct is_error_list : std::false_type {};
template <class Codes>
struct is_error_list<ErrorList<Codes>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class V>
struct is_string_map<std::map<std::string, V>> : std::true_type {};

// A whole-number type that every byte value fits.
template <class T>
concept holds_any_byte = std::integral<T> && !std::same_as<T, bool> && (std::numeric_limits<T>::max() >= 255);

template <class T>
Result<void> read_value(const Json& j, T& out);

// Pulls the fields of one JSON object into a record, keeping the first
// problem met: a value that is not an object, a missing required key, or a
// value of the wrong shape. Keys that are not asked for are ignored.
class ObjectReader {
 public:
  ObjectReader(const Json& value, std::string_view record_name);

  bool ok() const { return !error_; }
  const Error& error() const { return *error_; }
  const Json* find(std::string_view key) const;

  // The key must be present (null only where T itself accepts null).
  template <class T>
  void required(std::string_view key, T& out) {
    if (error_) return;
    const Json* v = find(key);
    if (!v) {
      missing(key);
      return;
    }
    if (auto read = read_value(*v, out); !read) error_ = std::move(read.error());
  }

  // Missing or null reads as absent.
  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    if (error_) return;
    const Json* v = find(key);
    if (!v || v->is_null()) {
      out.reset();
      return;
    }
    if (auto read = read_value(*v, out); !read) error_ = std::move(read.error());
  }

  // As optional: a document holds records as objects only.
  template <class T>
  void optional_listed(std::string_view key, std::optional<T>& out) {
    optional(key, out);
  }

  // Missing keeps the value `out` already holds.
  template <class T>
  void defaulted(std::string_view key, T& out) {
    if (error_) return;
    const Json* v = find(key);
    if (!v) return;
    if (auto read = read_value(*v, out); !read) error_ = std::move(read.error());
  }

  void fail(std::string reason) {
    if (!error_) error_ = json_error(std::move(reason));
  }

  template <class T>
  Result<T> finish(T&& value) {
    if (error_) return std::unexpected(*error_);
    return std::forward<T>(value);
  }

 private:
  void missing(std::string_view key);

  const Json* object_ = nullptr;
  std::optional<Error> error_;
};

// The name a record goes by in the reader's wording ("expected struct
// Name"): its type's name without namespaces.
template <class T>
constexpr std::string_view json_record_name() {
  // "... [with T = tavrel::Name; ...]" (GCC) or "... [T = tavrel::Name]".
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::size_t start = signature.find("T = ") + 4;
  constexpr std::string_view name = signature.substr(start, signature.find_first_of(";]", start) - start);
  constexpr std::size_t colons = name.rfind("::");
  return colons == std::string_view::npos ? name : name.substr(colons + 2);
}

// Reads a record from an object by its field list.
template <JsonRecord T>
Result<void> read_record(const Json& j, T& out) {
  ObjectReader r(j, json_record_name<T>());
  visit_json_fields(r, out);
  if (!r.ok()) return std::unexpected(r.error());
  return {};
}

// A name that is none of `names` (a range of string views): "unknown
// variant `x`, expected one of `a`, `b`".
template <class Names>
std::unexpected<Error> unknown_variant(std::string_view text, const Names& names) {
  std::string expected;
  for (std::string_view name : names) {
    expected += expected.empty() ? "`" : ", `";
    expected += name;
    expected += "`";
  }
  return json_failure("unknown variant `" + quoted_beginning(text) + "`, expected one of " + expected);
}

// An element of a failure list whose code the list does not accept fails
// where its code is read, as a name the list does not know.
template <class List>
Result<void> check_listed_code(const Json& element) {
  if (!element.is_object()) return {};
  const auto code = element.find("code");
  if (code == element.end() || !code->is_string()) return {};
  const auto& text = code->get_ref<const std::string&>();
  const auto names = List::Accepted::accepted | std::views::transform([](ErrorCode c) { return enum_name(c); });
  if (std::ranges::find(names, std::string_view(text)) != names.end()) return {};
  return unknown_variant(text, names);
}

// Converts one JSON value into `out`, or answers why it does not fit.
template <class T>
Result<void> read_value(const Json& j, T& out) {
  if constexpr (std::same_as<T, bool>) {
    if (!j.is_boolean()) return std::unexpected(invalid_type(j, "a boolean"));
    out = j.get<bool>();
  } else if constexpr (std::same_as<T, std::string>) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
    out = j.get_ref<const std::string&>();
  } else if constexpr (std::same_as<T, double>) {
    if (!j.is_number()) return std::unexpected(invalid_type(j, "f64"));
    out = j.get<double>();
  } else if constexpr (std::integral<T>) {
    constexpr auto kind = std::is_signed_v<T> ? "i" : "u";
    const std::string expected = std::string(kind) + std::to_string(sizeof(T) * 8);
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return json_failure("invalid value: integer `" + std::to_string(v) + "`, expected " + expected);
      }
      out = static_cast<T>(v);
    } else if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        return json_failure("invalid value: integer `" + std::to_string(v) + "`, expected " + expected);
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return json_failure("invalid value: integer `" + std::to_string(v) + "`, expected " + expected);
        }
        out = static_cast<T>(v);
      }
    } else {
      return std::unexpected(invalid_type(j, expected));
    }
  } else if constexpr (JsonEnum<T>) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a variant name"));
    const auto& text = j.get_ref<const std::string&>();
    for (const auto& [v, name] : json_names(T{})) {
      if (name == text) {
        out = v;
        return {};
      }
    }
    return unknown_variant(text, json_names(T{}) | std::views::values);
  } else if constexpr (JsonStringValue<T>) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
    assign_json_string(out, j.get_ref<const std::string&>());
  } else if constexpr (is_optional<T>::value) {
    if (j.is_null()) {
      out.reset();
    } else {
      typename T::value_type inner{};
      TRY(read_value(j, inner));
      out = std::move(inner);
    }
  } else if constexpr (is_vector<T>::value) {
    using Item = typename T::value_type;
    // A list of bytes held whole (parse_command_arguments): read straight
    // into wide enough whole numbers, else as the numbers it stands for.
    if (j.is_binary()) {
      const auto& bytes = j.get_binary();
      if constexpr (holds_any_byte<Item>) {
        out.assign(bytes.begin(), bytes.end());
        return {};
      } else {
        return read_value(Json(Json::array_t(bytes.begin(), bytes.end())), out);
      }
    }
    if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
    T items;
    items.reserve(j.size());
    for (const auto& element : j) {
      if constexpr (is_error_list<T>::value) TRY(check_listed_code<T>(element));
      typename T::value_type item{};
      TRY(read_value(element, item));
      items.push_back(std::move(item));
    }
    out = std::move(items);
  } else if constexpr (is_string_map<T>::value) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
    T map;
    for (const auto& [k, v] : j.items()) {
      typename T::mapped_type item{};
      TRY(read_value(v, item));
      map.emplace(k, std::move(item));
    }
    out = std::move(map);
  } else if constexpr (JsonRecord<T>) {
    return read_record(j, out);
  } else {
    out = TRY(read_json<T>(j));
  }
  return {};
}

// Parses text and reads it as T in one step.
template <class T>
Result<T> read_json_text(std::string_view text) {
  auto doc = TRY(parse_json(text));
  T value{};
  TRY(read_value(doc, value));
  return value;
}

}  // namespace tavrel
