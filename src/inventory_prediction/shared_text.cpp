#include "inventory_prediction/shared_text.hpp"

#include "inventory_prediction/inventory_event.hpp"

#include <array>
#include <functional>
#include <mutex>
#include <ostream>
#include <unordered_set>

namespace tavrel {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Every distinct text, never released: a set's elements stay where they are.
const std::string* kept_text(std::string_view text) {
  static std::mutex mutex;
  static std::unordered_set<std::string, TextHash, TextEqual> texts;
  const std::lock_guard lock(mutex);
  auto found = texts.find(text);
  if (found == texts.end()) found = texts.emplace(text).first;
  return &*found;
}

// The texts a thread met last, by hash: almost every text repeats many times
// over, and the shared set's lock is then not needed.
struct RecentTexts {
  struct Entry {
    std::size_t hash = 0;
    const std::string* text = nullptr;
  };
  std::array<Entry, 1024> entries{};
};

}  // namespace

SharedText::SharedText() {
  static const std::string* const empty = kept_text({});
  text_ = empty;
}

SharedText::SharedText(std::string_view text) {
  thread_local RecentTexts recent;
  const std::size_t hash = TextHash{}(text);
  auto& entry = recent.entries[hash % recent.entries.size()];
  if (entry.text && entry.hash == hash && *entry.text == text) {
    text_ = entry.text;
    return;
  }
  text_ = kept_text(text);
  entry = {hash, text_};
}

const SharedText& scheduled_usage_text() {
  static const SharedText text(kUsageScheduled);
  return text;
}

const SharedText& unknown_dosage_text() {
  static const SharedText text(kDosageUnknown);
  return text;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

}  // namespace tavrel
