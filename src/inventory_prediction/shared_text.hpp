// A text that a great many events hold alike: a drug's name and unit, a
// usage type, a dosage form. Each distinct value is kept once for the life of
// the process and an event holds only a pointer to it, so that a year of
// events neither copies nor allocates these texts per event. The distinct
// values are few (at most one per drug of the drug master).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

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
  bool empty() const { return text_->empty(); }
  std::size_t size() const { return text_->size(); }

  // Equal values are the same kept text.
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_; }
  friend bool operator==(const SharedText& a, std::string_view b) { return *a.text_ == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return *a.text_ == b; }
  friend bool operator==(const SharedText& a, const char* b) { return *a.text_ == b; }

 private:
  const std::string* text_;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);
inline void write_json(JsonWriter& w, const SharedText& text) { w.string(text.str()); }

}  // namespace tavrel
