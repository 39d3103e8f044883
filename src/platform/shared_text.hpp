// A text that a great many events hold alike: a drug's name and unit, a
// usage type, a dosage form. Each distinct value is kept once for the life of
// the process and an event holds only a pointer to it, so that a year of
// events neither copies nor allocates these texts per event. The distinct
// values are few (at most one per drug of the drug master).
#pragma once

#include <compare>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace tavrel {

class SharedText {
 public:
  SharedText();
  SharedText(std::string_view text);  // NOLINT: a shared text is its text
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}

  const std::string& str() const { return *text_; }
  operator const std::string&() const { return *text_; }  // NOLINT
  operator std::string_view() const { return *text_; }      // NOLINT
  bool empty() const { return text_->empty(); }
  std::size_t size() const { return text_->size(); }
  void clear() { *this = SharedText(); }

  // Equal values are the same kept text.
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_; }
  friend bool operator==(const SharedText& a, std::string_view b) { return *a.text_ == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return *a.text_ == b; }
  friend bool operator==(const SharedText& a, const char* b) { return *a.text_ == b; }
  // Ordered as their texts.
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) { return *a.text_ <=> *b.text_; }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) {
    return std::string_view(*a.text_) <=> b;
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const std::string& b) { return *a.text_ <=> b; }

 private:
  const std::string* text_;
};

// A list of codes many events hold alike (a drug's YJ codes), kept once in
// the same way.
class SharedCodes {
 public:
  using List = std::vector<std::string>;

  SharedCodes();
  SharedCodes(const List& codes);  // NOLINT: shared codes are their list
  SharedCodes(std::initializer_list<std::string> codes) : SharedCodes(List(codes)) {}

  const List& list() const { return *codes_; }
  operator const List&() const { return *codes_; }  // NOLINT
  bool empty() const { return codes_->empty(); }
  std::size_t size() const { return codes_->size(); }
  List::const_iterator begin() const { return codes_->begin(); }
  List::const_iterator end() const { return codes_->end(); }
  const std::string& operator[](std::size_t i) const { return (*codes_)[i]; }

  friend bool operator==(const SharedCodes& a, const SharedCodes& b) { return a.codes_ == b.codes_; }
  friend bool operator==(const SharedCodes& a, const List& b) { return *a.codes_ == b; }

 private:
  const List* codes_;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);
std::ostream& operator<<(std::ostream& out, const SharedCodes& codes);
inline void write_json(JsonWriter& w, const SharedText& text) { w.string(text.str()); }
// Read from any JSON string, kept as the other texts are.
inline void assign_json_string(SharedText& out, std::string_view text) { out = SharedText(text); }
inline void write_json(JsonWriter& w, const SharedCodes& codes) { write_json(w, codes.list()); }

}  // namespace tavrel
