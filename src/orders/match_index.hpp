// Positions of a list looked up by a normalised text, built once per order
// computation so that each row finds its stock lines and package master
// entries without scanning either list.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrel {

class MatchIndex {
 public:
  // Records the position under the key. Positions are added in ascending
  // order; an empty key is never recorded, so it matches nothing.
  void add(const std::string& key, std::size_t position);

  // The positions recorded under any of the keys, ascending, each once.
  std::vector<std::size_t> find(std::span<const std::string> keys) const;
  std::vector<std::size_t> find(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
};

}  // namespace tavrel
