// Strict one-pass reading of large stored records, straight from the file's
// text into the records without building a document tree.
//
// A record takes part through its field list (visit_json_fields, described
// in platform/json.hpp). A record is read from an object (keys in any order,
// unknown keys skipped, a repeated key of the record refused) or from an
// array of its values in declaration order, which may end early only after
// the last required key. A reading may ask for stricter rules
// (JsonStreamRules): kDocumentRules reads exactly as parse_json and
// read_value do.
//
// Speed matters here: a year's claims dataset is some 160 MB of text. A file
// is read a few hundred kilobytes at a time (read_stream_file), each piece
// ending at a line break so that no value is ever cut in two; keys are
// compared in place against the keys the visit of a record's fields names
// (once per type); each record read visits its own fields once to hand out
// each member with the reader of its type, and each value is then read
// straight into its field. Unknown keys are still checked as JSON while
// skipped.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dates.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/json_scan.hpp"

namespace tavrel {

// Where a cursor reading a file gets its text: a few hundred kilobytes at a
// time, so that a large file is never held whole in memory.
class JsonTextSource {
 public:
  virtual ~JsonTextSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end of the text or when the
  // read failed (then failed() says so).
  virtual std::size_t read_some(char* buffer, std::size_t size) = 0;
  virtual bool failed() const = 0;
  // The whole text's length when known beforehand, else 0.
  virtual std::size_t size_hint() const { return 0; }
};

// Rules a reading may add to the defaults, for stored files that must read
// exactly as their reading through a document tree (parse_json and
// ObjectReader) does.
struct JsonStreamRules {
  // A key given twice in one object is refused wherever it stands: unknown
  // keys and the keys inside skipped values included.
  bool refuse_any_repeated_key = false;
  // A record is read from an object only, never from an array of its values.
  bool records_as_objects_only = false;
};

// The rules under which stored files read as their document reading does.
inline constexpr JsonStreamRules kDocumentRules{true, true};

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}
  // Reads the text from `source` as it goes.
  explicit JsonCursor(JsonTextSource& source);
  ~JsonCursor();
  JsonCursor(const JsonCursor&) = delete;
  JsonCursor& operator=(const JsonCursor&) = delete;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Keeps the first failure, with the line and column where it happened.
  bool fail(std::string_view reason);
  // True when the source itself could not be read (rather than the text
  // being wrong).
  bool source_failed() const { return source_ != nullptr && source_->failed(); }

  void skip_ws() {
    if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return;
    // The one space after a key's colon.
    if (end_ - p_ >= 2 && *p_ == ' ' && static_cast<unsigned char>(p_[1]) > ' ') {
      ++p_;
      return;
    }
    skip_ws_run();
  }
  char peek() {  // next non-white-space byte, 0 at the end
    skip_ws();
    return p_ < end_ ? *p_ : '\0';
  }
  bool at_end() {
    skip_ws();
    return p_ >= end_;
  }
  // The text starts with a UTF-8 byte-order mark.
  bool starts_with_bom();

  bool read_string(std::string& out);
  // The string's text without copying when it holds no escape (else decoded
  // into a buffer of the cursor); valid until the cursor moves on.
  bool read_string_view(std::string_view& out);
  bool read_bool(bool& out) {
    skip_ws();
    // A stored file's flags, without a call.
    if (end_ - p_ >= 5) {
      if (std::memcmp(p_, "true", 4) == 0) {
        p_ += 4;
        out = true;
        return true;
      }
      if (std::memcmp(p_, "false", 5) == 0) {
        p_ += 5;
        out = false;
        return true;
      }
    }
    return read_bool_any(out);
  }
  bool read_double(double& out);
  // A whole number from 0 to 255 written as plain digits (an element of a
  // list of bytes): read, and true; anything else (256, 1.5, -1, 007, a
  // text) is left unread for the general readers, and false.
  bool read_plain_byte(std::uint8_t& out) {
    skip_ws();
    const char* p = p_;
    unsigned value = 0;
    while (p < end_ && p - p_ < 4 && *p >= '0' && *p <= '9') value = value * 10 + static_cast<unsigned>(*p++ - '0');
    const auto digits = p - p_;
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && *p_ == '0')) return false;
    if (p < end_ && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    p_ = p;
    out = static_cast<std::uint8_t>(value);
    return true;
  }
  bool read_u64(std::uint64_t& out);
  bool read_i64(std::int64_t& out);
  bool consume_null();  // true (and consumed) when the next value is null
  bool skip_value(int depth = 0);
  // As skip_value, refusing a key repeated in any object of the value and a
  // number too large for a double, as parse_json does; nesting is not limited.
  bool skip_value_checking_keys();

  const JsonStreamRules& rules() const { return rules_; }
  void set_rules(const JsonStreamRules& rules) { rules_ = rules; }
  // Skips the next value and hands back its text, for parts kept as a
  // document rather than as a record; valid until the cursor moves on.
  bool capture_value(std::string_view& out);

  bool begin_object();
  // Moves to the next member and reads its key; false at the closing brace.
  bool next_member(std::string& key, bool& first);
  // As next_member; the key is valid until the member's value is read.
  bool next_member_key(std::string_view& key, bool& first) { return next_member_key_expecting(key, first, {}); }
  // As next_member_key, where the key is likely `expected` (printable ASCII
  // without quote or backslash): a key written as exactly that is compared
  // in place, and `key` is then `expected` itself.
  bool next_member_key_expecting(std::string_view& key, bool& first, std::string_view expected) {
    // The usual member of a stored file, without a call: a comma, a line
    // break and indentation, then the expected key and its colon.
    if (!first && expected.data() != nullptr && end_ - p_ > 17 && *p_ == ',' && error_.empty()) {
      const char* q = json_scan::white_space_end16(p_ + 1);
      const std::size_t n = expected.size();
      if (q != nullptr && static_cast<std::size_t>(end_ - q) > n + 2 && q[0] == '"' && q[n + 1] == '"' &&
          q[n + 2] == ':' && json_scan::same_bytes(q + 1, expected.data(), n)) {
        p_ = q + n + 3;
        key = expected;
        return true;
      }
    }
    return next_member_key_any(key, first, expected);
  }
  bool begin_array();
  // Moves to the next element; false at the closing bracket.
  bool next_element(bool& first);

  std::string_view describe_next();
  // Fails on a value that is not of the kind expected: "invalid type: ..."
  // for a value of another kind, "expected value" for text that is no JSON.
  bool fail_type(std::string_view expected);

  // Where the cursor stands in the whole text, and the text's length when
  // known (0 when not), for sizing lists before they are read whole.
  std::size_t offset() const { return released_ + static_cast<std::size_t>(p_ - begin_); }
  std::size_t total_size() const {
    return source_ != nullptr ? source_->size_hint() : static_cast<std::size_t>(end_ - begin_);
  }

 private:
  bool expect(char c, std::string_view what);
  bool read_bool_any(bool& out);
  bool next_member_key_any(std::string_view& key, bool& first, std::string_view expected);
  bool number_token(std::string_view& token, bool& integral);
  void skip_ws_run();
  // Brings in more text from the source; false when there is none.
  bool refill();
  bool scan_string(std::string_view& run_out, std::string* decoded);

  const char* begin_;  // the text in memory starts here (the buffer when streaming)
  const char* p_;
  const char* end_;
  std::string error_;
  std::string scratch_;  // decoded keys and strings with escapes
  JsonStreamRules rules_;

  // Streaming only: the buffer, the text read past end_ (a partial line),
  // where kept text starts (a captured value or a key), and what was
  // already let go of, for the line and column of a failure.
  JsonTextSource* source_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  const char* filled_ = nullptr;
  bool source_done_ = true;
  const char* pin_ = nullptr;
  std::size_t released_ = 0;
  std::size_t released_lines_ = 0;
  std::size_t line_start_ = 0;  // offset of the line holding the first kept byte
};

// Whether a number's text lies beyond the largest finite double, which a
// reading through parse_json refuses even where the value is never used;
// a number too small for a double reads as zero there and is let through.
bool json_number_overflows(std::string_view token);

template <class T>
bool read_stream_value(JsonCursor& c, T& out);

// Lists of a stored record (named by key, at the record's top level) that a
// listing only counts: each element is read by the same rules as ever but
// not kept, so that a listing never holds a year of events. The record's own
// field for such a list is left empty.
struct CountedLists {
  explicit CountedLists(std::vector<std::string_view> list_keys)
      : keys(std::move(list_keys)), counts(keys.size(), 0) {}
  std::vector<std::string_view> keys;
  std::vector<std::size_t> counts;
};

namespace json_stream_detail {

enum class FieldKind : std::uint8_t { required, optional, defaulted, optional_listed };

template <class T>
bool stream_value(JsonCursor& c, T* out);

// Reads one element of a list of type List into `*out` (null: not kept).
// An element of a failure list whose code the list does not accept fails as
// a name the list does not know.
template <class List>
bool stream_list_element(JsonCursor& c, typename List::value_type* out) {
  if constexpr (is_error_list<List>::value) {
    Error unkept;
    Error& error = out != nullptr ? *out : unkept;
    if (!stream_value(c, &error)) return false;
    if (!List::accepts(error.code)) return c.fail("unknown variant `" + std::string(enum_name(error.code)) + "`");
    return true;
  } else {
    return stream_value(c, out);
  }
}

// Reads one field's value in place; `field` is the record's member, or null
// where nothing is kept.
template <class T>
bool read_field_value(JsonCursor& c, void* field) {
  return stream_value(c, static_cast<T*>(field));
}

// Reads a list without keeping it, counting its elements.
template <class T>
bool count_list_value(JsonCursor& c, std::size_t& count) {
  if (c.peek() != '[') return c.fail_type("a sequence");
  c.begin_array();
  count = 0;
  bool first = true;
  while (c.next_element(first)) {
    if (!stream_list_element<T>(c, nullptr)) return false;
    ++count;
  }
  return !c.failed();
}

template <class T>
void reset_field_value(void* field) {
  if constexpr (is_optional<T>::value) static_cast<T*>(field)->reset();
}

// How a field of type T is read, reset when absent, and (lists only)
// counted; each takes the field as handed out by the visit of its record.
struct FieldOps {
  bool (*read)(JsonCursor&, void*);
  void (*reset)(void*);
  bool (*count)(JsonCursor&, std::size_t&);
};

template <class T>
constexpr FieldOps make_field_ops() {
  if constexpr (is_vector<T>::value) {
    return {&read_field_value<T>, &reset_field_value<T>, &count_list_value<T>};
  } else {
    return {&read_field_value<T>, &reset_field_value<T>, nullptr};
  }
}

template <class T>
inline constexpr FieldOps field_ops = make_field_ops<T>();

// One field of a record as the reader sees it: its key, and how to read it.
struct FieldEntry {
  std::string_view name;
  FieldKind kind;
  const FieldOps* ops;
  bool plain_name;  // printable ASCII without quote or backslash: written as it is
};

inline bool is_plain_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char ch) { return ch >= 0x20 && ch < 0x7f && ch != '"' && ch != '\\'; });
}

// Collects a record's fields in declaration order, once per type, and
// whether each is a member of the record visited (a field list naming a
// value kept elsewhere is a fault no reading may act on).
template <class R>
class FieldCollector {
 public:
  explicit FieldCollector(const R& record)
      : begin_(std::addressof(record)), end_(std::addressof(record) + 1) {}

  std::vector<FieldEntry> fields;
  bool inside = true;  // every field lies within the record

  template <class T>
  void required(std::string_view name, T& field) { add(name, field, FieldKind::required); }
  template <class T>
  void optional(std::string_view name, std::optional<T>& field) { add(name, field, FieldKind::optional); }
  template <class T>
  void defaulted(std::string_view name, T& field) { add(name, field, FieldKind::defaulted); }
  template <class T>
  void optional_listed(std::string_view name, std::optional<T>& field) {
    add(name, field, FieldKind::optional_listed);
  }

 private:
  template <class T>
  void add(std::string_view name, T& field, FieldKind kind) {
    const std::less<const void*> before;
    if (before(std::addressof(field), begin_) || before(end_, std::addressof(field) + 1)) inside = false;
    fields.push_back(FieldEntry{name, kind, &field_ops<T>, is_plain_name(name)});
  }

  const void* begin_;
  const void* end_;
};

template <class T>
struct RecordLayout {
  std::vector<FieldEntry> fields;
  // Every field inside the record; else no text reads as this record (a
  // fault of its field list, met by its tests).
  bool usable = false;
};

template <class T>
const RecordLayout<T>& record_layout() {
  static const RecordLayout<T> layout = [] {
    RecordLayout<T> l;
    T record{};
    FieldCollector<T> collector(record);
    visit_json_fields(collector, record);
    l.fields = std::move(collector.fields);
    l.usable = collector.inside;
    return l;
  }();
  return layout;
}

// A field of the record being read: the member itself (null where nothing
// is kept), how to read it, and whether its key was met.
struct FieldSlot {
  void* field;
  const FieldOps* ops;
  bool seen;
};

// The fields of one reading of a record, as many as its field list names:
// held in place for the usual record, on the heap for a longer one.
class FieldSlots {
 public:
  explicit FieldSlots(std::size_t count) {
    if (count > kHeld) {
      heap_ = std::make_unique<FieldSlot[]>(count);
      slots_ = heap_.get();
    }
  }
  FieldSlots(const FieldSlots&) = delete;
  FieldSlots& operator=(const FieldSlots&) = delete;

  FieldSlot& operator[](std::size_t i) { return slots_[i]; }

 private:
  static constexpr std::size_t kHeld = 48;
  FieldSlot held_[kHeld];  // filled before use
  std::unique_ptr<FieldSlot[]> heap_;
  FieldSlot* slots_ = held_;
};

// Hands out the fields of one record in declaration order, each with the
// reader of its own type.
class FieldGatherer {
 public:
  FieldGatherer(FieldSlots& slots, std::size_t total) : slots_(slots), total_(total) {}

  // The visit met as many fields as the record's layout names.
  bool complete() const { return count_ == total_; }

  template <class T>
  void required(std::string_view, T& field) { add(field); }
  template <class T>
  void optional(std::string_view, std::optional<T>& field) { add(field); }
  template <class T>
  void defaulted(std::string_view, T& field) { add(field); }
  template <class T>
  void optional_listed(std::string_view, std::optional<T>& field) { add(field); }

 private:
  template <class T>
  void add(T& field) {
    if (count_ < total_) slots_[count_] = FieldSlot{std::addressof(field), &field_ops<T>, false};
    ++count_;
  }

  FieldSlots& slots_;
  std::size_t total_;
  std::size_t count_ = 0;
};

// Reads a field, or, when it is one of the counted lists, counts it instead.
inline bool read_field_at(JsonCursor& c, const FieldSlot& slot, std::string_view name, CountedLists* counted) {
  if (counted != nullptr && slot.ops->count != nullptr) {
    for (std::size_t k = 0; k < counted->keys.size(); ++k) {
      if (counted->keys[k] == name) return slot.ops->count(c, counted->counts[k]);
    }
  }
  return slot.ops->read(c, slot.field) && !c.failed();
}

// Reads a record from an object (keys in any order, unknown keys skipped, a
// repeated key of the record refused) or, unless the rules say otherwise,
// from an array of its values in declaration order, which may end early
// only after the last required key. With `out` null, nothing is kept.
template <class T>
bool read_record(JsonCursor& c, T* out, CountedLists* counted = nullptr) {
  const RecordLayout<T>& layout = record_layout<T>();
  if (!layout.usable) return c.fail("the record's field list cannot be read");
  const auto& fields = layout.fields;
  const std::size_t total = fields.size();
  FieldSlots slots(total);
  if (out != nullptr) {
    FieldGatherer gatherer(slots, total);
    visit_json_fields(gatherer, *out);
    if (!gatherer.complete()) return c.fail("the record's field list cannot be read");
  } else {
    for (std::size_t i = 0; i < total; ++i) slots[i] = FieldSlot{nullptr, fields[i].ops, false};
  }
  bool array_form = false;
  const char open = c.peek();
  if (open == '{') {
    c.begin_object();
    std::string_view key;
    bool first = true;
    std::size_t hint = 0;  // stored files list the keys in declaration order
    const bool any_repeat_refused = c.rules().refuse_any_repeated_key;
    std::vector<std::string> unknown_keys;  // with any_repeat_refused only
    for (;;) {
      // The key expected next is compared in place where it is written so.
      const std::string_view expected =
          hint < total && fields[hint].plain_name ? fields[hint].name : std::string_view();
      if (!c.next_member_key_expecting(key, first, expected)) break;
      std::size_t index = total;
      if (hint < total && (key.data() == expected.data() || fields[hint].name == key)) {
        index = hint;
      } else {
        for (std::size_t i = 0; i < total; ++i) {
          if (fields[i].name == key) {
            index = i;
            break;
          }
        }
      }
      if (index == total) {
        if (any_repeat_refused) {
          if (std::find(unknown_keys.begin(), unknown_keys.end(), key) != unknown_keys.end()) {
            return c.fail("duplicate field `" + quoted_beginning(key) + "`");
          }
          unknown_keys.emplace_back(key);
          if (!c.skip_value_checking_keys()) return false;
        } else if (!c.skip_value()) {
          return false;
        }
        continue;
      }
      FieldSlot& slot = slots[index];
      if (slot.seen) return c.fail("duplicate field `" + quoted_beginning(key) + "`");
      slot.seen = true;
      hint = index + 1;
      if (!read_field_at(c, slot, fields[index].name, counted)) return false;
    }
  } else if (open == '[' && !c.rules().records_as_objects_only) {
    c.begin_array();
    array_form = true;
    bool first = true;
    std::size_t position = 0;
    while (c.next_element(first)) {
      if (position >= total) return c.fail("invalid length, expected fewer elements in array");
      FieldSlot& slot = slots[position];
      slot.seen = true;
      if (!read_field_at(c, slot, fields[position++].name, counted)) return false;
    }
  } else {
    return c.fail_type("a record");
  }
  if (c.failed()) return false;
  // The fields not met: a missing required field fails, an absent optional
  // one is reset.
  for (std::size_t i = 0; i < total; ++i) {
    const FieldSlot& slot = slots[i];
    if (slot.seen) continue;
    const FieldEntry& f = fields[i];
    if (f.kind == FieldKind::required || (f.kind == FieldKind::optional_listed && array_form)) {
      return c.fail("missing field `" + std::string(f.name) + "`");
    }
    if (slot.field != nullptr) slot.ops->reset(slot.field);
  }
  return true;
}

}  // namespace json_stream_detail

namespace json_stream_detail {

// A long list is given room for the rest of the text once its first
// elements show how much text one takes: growing it step by step would move
// every element read so far each time. Room that stays unused is never
// touched, so it costs address space only; it is bounded by the text's
// length.
inline constexpr std::size_t kListSizingAfter = 64;

template <class V>
void reserve_for_rest(const JsonCursor& c, V& list, std::size_t start) {
  const std::size_t total = c.total_size();
  const std::size_t here = c.offset();
  if (total <= here || here <= start) return;
  const std::size_t per_element = (here - start) / list.size() + 1;
  const std::size_t rest = total - here;
  const std::size_t most = rest / sizeof(typename V::value_type) + 1;
  const std::size_t expected = std::min(rest / per_element + rest / per_element / 16 + 1, most);
  list.reserve(list.size() + expected);
}

}  // namespace json_stream_detail

namespace json_stream_detail {

// Reads a value whose text is a string without keeping the string.
template <class F>
bool read_string_then(JsonCursor& c, F&& use) {
  std::string_view text;
  if (!c.read_string_view(text)) return false;
  return use(text);
}

// Reads the next value as a T into `*out`; with `out` null, by the same
// rules without keeping anything (the lists a listing only counts): no text
// is copied and no list or record is built.
template <class T>
bool stream_value(JsonCursor& c, T* out) {
  if constexpr (std::same_as<T, std::string>) {
    if (out != nullptr) return c.read_string(*out);
    std::string_view text;
    return c.read_string_view(text);
  } else if constexpr (std::same_as<T, bool> || std::same_as<T, double> || std::integral<T> ||
                       std::same_as<T, std::chrono::year_month_day> || std::same_as<T, Json> || JsonEnum<T>) {
    // Small values: read whole either way.
    T unkept{};
    T& value = out != nullptr ? *out : unkept;
    if constexpr (std::same_as<T, bool>) {
      return c.read_bool(value);
    } else if constexpr (std::same_as<T, double>) {
      return c.read_double(value);
    } else if constexpr (std::integral<T> && std::is_unsigned_v<T>) {
      std::uint64_t v = 0;
      if (!c.read_u64(v)) return false;
      if (v > std::numeric_limits<T>::max()) {
        return c.fail("invalid value: integer `" + std::to_string(v) + "`, expected u" +
                      std::to_string(sizeof(T) * 8));
      }
      value = static_cast<T>(v);
      return true;
    } else if constexpr (std::integral<T>) {
      std::int64_t v = 0;
      if (!c.read_i64(v)) return false;
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
        return c.fail("invalid value: integer out of range");
      }
      value = static_cast<T>(v);
      return true;
    } else if constexpr (std::same_as<T, std::chrono::year_month_day>) {
      return read_string_then(c, [&](std::string_view text) {
        auto date = parse_date(text);
        if (!date) return c.fail("invalid date `" + quoted_beginning(text) + "`");
        value = *date;
        return true;
      });
    } else if constexpr (std::same_as<T, Json>) {
      std::string_view text;
      if (!c.capture_value(text)) return false;
      auto doc = parse_json(text);
      if (!doc) return c.fail(doc.error().message);
      value = std::move(*doc);
      return true;
    } else {
      return read_string_then(c, [&](std::string_view text) {
        for (const auto& [v, name] : json_names(T{})) {
          if (name == text) {
            value = v;
            return true;
          }
        }
        return c.fail("unknown variant `" + quoted_beginning(text) + "`");
      });
    }
  } else if constexpr (JsonStringValue<T>) {
    // Any string is taken.
    return read_string_then(c, [&](std::string_view text) {
      if (out != nullptr) assign_json_string(*out, text);
      return true;
    });
  } else if constexpr (is_optional<T>::value) {
    if (c.consume_null()) {
      if (out != nullptr) out->reset();
      return true;
    }
    return stream_value(c, out != nullptr ? &out->emplace() : nullptr);
  } else if constexpr (is_vector<T>::value) {
    if (c.peek() != '[') return c.fail_type("a sequence");
    c.begin_array();
    bool first = true;
    if (out == nullptr) {
      while (c.next_element(first)) {
        if (!stream_list_element<T>(c, nullptr)) return false;
      }
      return !c.failed();
    }
    out->clear();
    const std::size_t start = c.offset();
    while (c.next_element(first)) {
      if (out->size() == kListSizingAfter) reserve_for_rest(c, *out, start);
      // Read in place: a large record is never moved after it is read.
      if (!stream_list_element<T>(c, &out->emplace_back())) return false;
    }
    return !c.failed();
  } else {
    static_assert(JsonRecord<T>, "no stream reader for this type");
    return read_record(c, out);
  }
}

}  // namespace json_stream_detail

template <class T>
bool read_stream_value(JsonCursor& c, T& out) {
  return json_stream_detail::stream_value(c, &out);
}

namespace json_stream_detail {

template <class T>
bool read_whole_document(JsonCursor& c, T& record, CountedLists* counted = nullptr) {
  if (c.starts_with_bom()) return c.fail("byte-order mark before the record");
  if constexpr (JsonRecord<T>) {
    if (!read_record(c, &record, counted)) return false;
  } else {
    if (!read_stream_value(c, record)) return false;
  }
  if (!c.failed() && !c.at_end()) return c.fail("trailing characters");
  return !c.failed();
}

}  // namespace json_stream_detail

// Reads a whole stored file holding one record: no byte-order mark, nothing
// but white space after the record.
template <class T>
Result<T> read_stream_document(std::string_view text, const JsonStreamRules& rules = {}) {
  JsonCursor c(text);
  c.set_rules(rules);
  T record{};
  if (!json_stream_detail::read_whole_document(c, record)) return json_failure(c.error());
  return record;
}

// Opens a stored file for reading as a text source (by the rules of
// files.hpp: no link in its place, a regular file within the limit); whether
// it opened.
class JsonFileSource : public JsonTextSource {
 public:
  explicit JsonFileSource(const std::filesystem::path& path,
                          const FileReadRules& rules = file_limits::stored_record);

  bool opened() const { return file_.has_value(); }
  std::size_t read_some(char* buffer, std::size_t size) override;
  bool failed() const override { return failed_; }
  std::size_t size_hint() const override { return file_ ? static_cast<std::size_t>(file_->size()) : 0; }

 private:
  IoResult<ReadableFile> file_;
  bool failed_ = false;
};

// As read_stream_document, straight from the file a few hundred kilobytes at
// a time: the file's text is never held whole in memory.
// With `counted`, the named lists are only checked and counted. A failure
// is READ_FAILED where the file itself cannot be opened or read, PARSE_FAILED
// where its text is not the record, with the reader's reason as message.
template <class T>
Result<T> read_stream_file(const std::filesystem::path& path, CountedLists* counted = nullptr,
                           const JsonStreamRules& rules = {},
                           const FileReadRules& file_rules = file_limits::stored_record) {
  JsonFileSource source(path, file_rules);
  if (!source.opened()) return fail(ErrorCode::read_failed, "the file cannot be opened");
  T record{};
  JsonCursor c(source);
  c.set_rules(rules);
  const bool read = json_stream_detail::read_whole_document(c, record, counted);
  if (c.source_failed()) return fail(ErrorCode::read_failed, "the file cannot be read");
  if (!read) return json_failure(c.error());
  return record;
}

}  // namespace tavrel
