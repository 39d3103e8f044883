/*
 * Maps each non-empty key to the positions recorded under it; a lookup merges the lists of several
 * keys into one list, sorted and free of repeats.
 */
#include "orders/match_index.hpp"

#include <algorithm>

namespace tavrel {

void MatchIndex::add(const std::string& key, std::size_t position) {
  if (key.empty()) return;
  auto& list = positions_[key];
  // An entry may carry the same text in two of its fields: list it once.
  if (list.empty() || list.back() != position) list.push_back(position);
}

std::vector<std::size_t> MatchIndex::find(std::span<const std::string> keys) const {
  std::vector<std::size_t> out;
  for (const auto& key : keys) {
    if (key.empty()) continue;
    auto it = positions_.find(key);
    if (it != positions_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
  // Lists of different keys can overlap: position 3, recorded under both "A" and "B", comes back
  // once.
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

std::vector<std::size_t> MatchIndex::find(const std::string& key) const {
  if (key.empty()) return {};
  auto it = positions_.find(key);
  // Returns a copy of the stored list, or an empty list for an unknown key.
  return it == positions_.end() ? std::vector<std::size_t>{} : it->second;
}

}  // namespace tavrel
