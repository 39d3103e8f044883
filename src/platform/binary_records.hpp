// A compact binary form of the stored records, for derived files that are
// read far more often than they are made (store_index.hpp). It is driven by
// the records' own field lists (visit_json_fields), so a record is written
// and read field by field in declaration order with no second list to keep.
// Texts are written once each, in a table at the end, and referred to by
// number: most texts of the stored records repeat many times over.
//
// Only this program reads what it writes, behind a version and a checksum;
// a reading still checks every length and enumeration value, and fails
// rather than reading past the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "platform/dates.hpp"
#include "platform/json.hpp"

namespace tavrel {

class BinaryWriter {
 public:
  template <class T>
    requires std::is_trivially_copyable_v<T>
  void raw(const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    body_.append(bytes, sizeof(T));
  }
  void text(std::string_view s) {
    raw(static_cast<std::uint64_t>(s.size()));
    body_.append(s);
  }
  // Values one after the other, as raw() writes each.
  void raw_bytes(const void* values, std::size_t size) { body_.append(static_cast<const char*>(values), size); }
  // A text written once in the table, here by its number.
  void shared_text(std::string_view s) {
    auto [it, added] = table_index_.try_emplace(std::string(s), static_cast<std::uint32_t>(table_.size()));
    if (added) table_.push_back(&it->first);
    raw(it->second);
  }
  // The body, then the table and where it begins.
  std::string finish();

 private:
  std::string body_;
  std::unordered_map<std::string, std::uint32_t> table_index_;
  std::vector<const std::string*> table_;
};

class BinaryReader {
 public:
  // Fails (ok() false) on anything but what finish() wrote.
  explicit BinaryReader(std::string_view bytes);

  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && at_ == end_; }
  bool fail() { return ok_ = false; }

  template <class T>
    requires std::is_trivially_copyable_v<T>
  bool raw(T& value) {
    if (!ok_ || static_cast<std::size_t>(end_ - at_) < sizeof(T)) return fail();
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool text(std::string& out);
  bool raw_bytes(void* values, std::size_t size) {
    if (!ok_ || static_cast<std::size_t>(end_ - at_) < size) return fail();
    if (size != 0) std::memcpy(values, at_, size);
    at_ += size;
    return true;
  }
  // The table's text of the number read here.
  bool shared_text(std::string_view& out) {
    std::uint32_t index = 0;
    if (!raw(index) || index >= table_.size()) return fail();
    out = table_[index];
    return true;
  }
  // A value made once per table entry and per type (an interned text, say),
  // kept for the reading's life.
  template <class T, class Make>
  bool shared_value(T& out, Make&& make) {
    std::uint32_t index = 0;
    if (!raw(index) || index >= table_.size()) return fail();
    auto& made = memo<T>();
    if (made.size() < table_.size()) made.resize(table_.size());
    if (!made[index]) made[index].emplace(make(table_[index]));
    out = *made[index];
    return true;
  }
  // Guards a count read from the data against the bytes left.
  bool plausible_count(std::uint64_t count) const {
    return count <= static_cast<std::uint64_t>(end_ - at_);
  }

 private:
  // Each type's values in a slot of its own, found without a search: a
  // reading asks for them once per value it reads.
  static std::size_t next_memo_slot();
  template <class T>
  static std::size_t memo_slot() {
    static const std::size_t slot = next_memo_slot();
    return slot;
  }
  template <class T>
  std::vector<std::optional<T>>& memo() {
    const std::size_t at = memo_slot<T>();
    if (memos_.size() <= at) memos_.resize(at + 1);
    auto& slot = memos_[at];
    if (!slot) slot = std::shared_ptr<void>(new std::vector<std::optional<T>>(), [](void* p) {
      delete static_cast<std::vector<std::optional<T>>*>(p);
    });
    return *static_cast<std::vector<std::optional<T>>*>(slot.get());
  }

  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool ok_ = true;
  std::vector<std::string_view> table_;
  std::vector<std::shared_ptr<void>> memos_;
};

template <class T>
void write_binary(BinaryWriter& w, const T& value);
template <class T>
bool read_binary(BinaryReader& r, T& value);

namespace binary_detail {

class FieldWriter {
 public:
  explicit FieldWriter(BinaryWriter& w) : w_(w) {}
  template <class T>
  void required(std::string_view, T& field) { write_binary(w_, field); }
  template <class T>
  void optional(std::string_view, std::optional<T>& field) { write_binary(w_, field); }
  template <class T>
  void defaulted(std::string_view, T& field) { write_binary(w_, field); }
  template <class T>
  void optional_listed(std::string_view, std::optional<T>& field) { write_binary(w_, field); }

 private:
  BinaryWriter& w_;
};

class FieldReader {
 public:
  explicit FieldReader(BinaryReader& r) : r_(r) {}
  template <class T>
  void required(std::string_view, T& field) { read_binary(r_, field); }
  template <class T>
  void optional(std::string_view, std::optional<T>& field) { read_binary(r_, field); }
  template <class T>
  void defaulted(std::string_view, T& field) { read_binary(r_, field); }
  template <class T>
  void optional_listed(std::string_view, std::optional<T>& field) { read_binary(r_, field); }

 private:
  BinaryReader& r_;
};

// Numbers other than truth values, read and written as raw() does.
template <class T>
concept PlainNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
template <class T>
concept NumberColumn = is_vector<T>::value && PlainNumber<typename T::value_type>;

template <class T>
concept VisitedRecord = requires(T& t, FieldWriter& f) { visit_json_fields(f, t); };

}  // namespace binary_detail

// A type of another floor takes part through overloads of
// binary_value_write(BinaryWriter&, const T&) and
// binary_value_read(BinaryReader&, T&) found beside it.
template <class T>
concept BinaryCustom = requires(BinaryWriter& w, BinaryReader& r, const T& c, T& m) {
  binary_value_write(w, c);
  { binary_value_read(r, m) } -> std::same_as<bool>;
};

template <class T>
void write_binary(BinaryWriter& w, const T& value) {
  if constexpr (BinaryCustom<T>) {
    binary_value_write(w, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.raw(static_cast<std::uint8_t>(value ? 1 : 0));
  } else if constexpr (std::is_enum_v<T> || std::is_arithmetic_v<T>) {
    w.raw(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Most texts of the stored records repeat (reasons, codes, units, times).
    w.shared_text(value);
  } else if constexpr (std::is_same_v<T, Date>) {
    w.raw(static_cast<std::int32_t>(std::chrono::sys_days(value).time_since_epoch().count()));
  } else if constexpr (is_optional<T>::value) {
    w.raw(static_cast<std::uint8_t>(value ? 1 : 0));
    if (value) write_binary(w, *value);
  } else if constexpr (binary_detail::NumberColumn<T>) {
    // A column of numbers at once: the same bytes as one by one.
    w.raw(static_cast<std::uint64_t>(value.size()));
    w.raw_bytes(value.data(), value.size() * sizeof(typename T::value_type));
  } else if constexpr (is_vector<T>::value) {
    w.raw(static_cast<std::uint64_t>(value.size()));
    for (const auto& element : value) write_binary(w, element);
  } else {
    static_assert(binary_detail::VisitedRecord<T>, "no binary form for this type");
    binary_detail::FieldWriter fields(w);
    visit_json_fields(fields, const_cast<T&>(value));
  }
}

template <class T>
bool read_binary(BinaryReader& r, T& value) {
  if constexpr (BinaryCustom<T>) {
    if (!binary_value_read(r, value)) return r.fail();
  } else if constexpr (std::is_same_v<T, bool>) {
    std::uint8_t b = 0;
    if (!r.raw(b) || b > 1) return r.fail();
    value = b == 1;
  } else if constexpr (std::is_enum_v<T>) {
    if (!r.raw(value)) return false;
    if constexpr (JsonEnum<T>) {
      bool known = false;
      for (const auto& [v, name] : json_names(T{})) known = known || v == value;
      if (!known) return r.fail();
    }
  } else if constexpr (std::is_arithmetic_v<T>) {
    r.raw(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view text;
    if (!r.shared_text(text)) return false;
    value.assign(text);
  } else if constexpr (std::is_same_v<T, Date>) {
    std::int32_t days = 0;
    if (!r.raw(days)) return false;
    value = Date{std::chrono::sys_days{std::chrono::days{days}}};
  } else if constexpr (is_optional<T>::value) {
    std::uint8_t present = 0;
    if (!r.raw(present) || present > 1) return r.fail();
    if (present == 1) {
      read_binary(r, value.emplace());
    } else {
      value.reset();
    }
  } else if constexpr (binary_detail::NumberColumn<T>) {
    using Element = typename T::value_type;
    std::uint64_t count = 0;
    if (!r.raw(count) || !r.plausible_count(count) || !r.plausible_count(count * sizeof(Element))) return r.fail();
    value.resize(count);
    r.raw_bytes(value.data(), count * sizeof(Element));
  } else if constexpr (is_vector<T>::value) {
    std::uint64_t count = 0;
    if (!r.raw(count) || !r.plausible_count(count)) return r.fail();
    value.clear();
    value.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!read_binary(r, value.emplace_back())) return false;
      if constexpr (is_error_list<T>::value) {
        if (!T::accepts(value.back().code)) return r.fail();
      }
    }
  } else {
    static_assert(binary_detail::VisitedRecord<T>, "no binary form for this type");
    binary_detail::FieldReader fields(r);
    visit_json_fields(fields, value);
  }
  return r.ok();
}

// A whole value as bytes, and back.
template <class T>
std::string to_binary(const T& value) {
  BinaryWriter w;
  write_binary(w, value);
  return w.finish();
}

template <class T>
std::optional<T> from_binary(std::string_view bytes) {
  BinaryReader r(bytes);
  T value{};
  if (!read_binary(r, value) || !r.at_end()) return std::nullopt;
  return value;
}

}  // namespace tavrel
