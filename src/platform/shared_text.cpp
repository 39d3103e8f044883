/*
 * Interns texts and code lists in process-wide sets guarded by a mutex, handing out pointers that
 * stay valid because nothing is ever erased. Each constructor first looks in a per-thread cache of
 * 4096 or 1024 slots, indexed by hash, so a repeated value usually skips the lock; a miss goes to
 * the shared set and overwrites the slot. Because equal values share one pointer, equality is a
 * pointer comparison.
 */
#include "platform/shared_text.hpp"

#include "platform/text.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <unordered_set>

namespace tavrel {

namespace {

// Every distinct text, never released: a set's elements stay where they are.
const std::string* kept_text(std::string_view text) {
  static std::mutex mutex;
  static std::unordered_set<std::string, TextHash, TextEqual> texts;
  const std::lock_guard lock(mutex);
  auto found = texts.find(text);
  // The lookup takes the string_view directly; a std::string is built only when the text is new.
  if (found == texts.end()) found = texts.emplace(text).first;
  return &*found;
}

struct CodesHash {
  std::size_t operator()(const std::vector<std::string>& codes) const {
    std::size_t hash = codes.size();
    // Mixes the list length and each code's hash in order, so the same codes in another order
    // usually hash differently.
    for (const auto& code : codes) hash = hash * 1000003u ^ std::hash<std::string_view>{}(code);
    return hash;
  }
};

const std::vector<std::string>* kept_codes(const std::vector<std::string>& codes) {
  static std::mutex mutex;
  static std::unordered_set<std::vector<std::string>, CodesHash> lists;
  const std::lock_guard lock(mutex);
  // insert returns the existing element when an equal list is already kept, so duplicates share
  // one pointer.
  return &*lists.insert(codes).first;
}

// A quick hash for finding a text among those a thread met last: a word at
// a time, with no call.
std::size_t recent_hash(std::string_view text) {
  std::uint64_t h = text.size() * 0x9E3779B97F4A7C15ull;
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    // The last one to seven bytes are packed low byte first into a zero-padded word.
    for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  }
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

// The texts a thread met last, by hash: almost every text repeats many times
// over, and the shared set's lock is then not needed.
struct RecentTexts {
  struct Entry {
    std::size_t hash = 0;
    const std::string* text = nullptr;
  };
  std::array<Entry, 4096> entries{};
};

}  // namespace

SharedText::SharedText() {
  static const std::string* const empty = kept_text({});
  text_ = empty;
}

SharedText::SharedText(std::string_view text) {
  thread_local RecentTexts recent;
  const std::size_t hash = recent_hash(text);
  auto& entry = recent.entries[hash % recent.entries.size()];
  // The slot keeps the full hash and the text is compared too, since different texts can share a
  // slot or even a hash.
  if (entry.text && entry.hash == hash && *entry.text == text) {
    text_ = entry.text;
    return;
  }
  text_ = kept_text(text);
  entry = {hash, text_};
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

SharedCodes::SharedCodes() {
  static const List* const empty = kept_codes({});
  codes_ = empty;
}

SharedCodes::SharedCodes(const List& codes) {
  if (codes.empty()) {
    *this = SharedCodes();
    return;
  }
  struct Entry {
    std::size_t hash = 0;
    const List* codes = nullptr;
  };
  thread_local std::array<Entry, 1024> recent{};
  const std::size_t hash = CodesHash{}(codes);
  auto& entry = recent[hash % recent.size()];
  if (entry.codes && entry.hash == hash && *entry.codes == codes) {
    codes_ = entry.codes;
    return;
  }
  codes_ = kept_codes(codes);
  entry = {hash, codes_};
}

std::ostream& operator<<(std::ostream& out, const SharedCodes& codes) {
  for (std::size_t i = 0; i < codes.size(); ++i) out << (i ? "," : "") << codes[i];
  return out;
}

}  // namespace tavrel
