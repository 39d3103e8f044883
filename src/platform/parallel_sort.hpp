// Sorting a few hundred thousand records on several cores.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/executor.hpp"

namespace tavrel {

// std::stable_sort's order, with pieces of the list sorted side by side and
// then merged in their order (a merge keeps the earlier piece's elements
// first). Short lists are sorted on the calling thread alone.
template <class T, class Less>
void stable_sort_side_by_side(std::vector<T>& items, Less less) {
  constexpr std::size_t kPieces = 8;
  constexpr std::size_t kSmallestPiece = 1 << 14;
  const std::size_t pieces = std::clamp<std::size_t>(items.size() / kSmallestPiece, 1, kPieces);
  std::vector<std::size_t> bounds(pieces + 1);
  for (std::size_t p = 0; p <= pieces; ++p) bounds[p] = items.size() * p / pieces;
  const auto at = [&](std::size_t p) { return items.begin() + static_cast<std::ptrdiff_t>(bounds[p]); };
  for_each_index(pieces, [&](std::size_t p) { std::stable_sort(at(p), at(p + 1), less); });
  // Neighbouring runs merged pairwise, each round's merges side by side.
  for (std::size_t width = 1; width < pieces; width *= 2) {
    const std::size_t merges = (pieces - width + 2 * width - 1) / (2 * width);
    for_each_index(merges, [&](std::size_t m) {
      const std::size_t first = m * 2 * width;
      const std::size_t last = std::min(first + 2 * width, pieces);
      std::inplace_merge(at(first), at(first + width), at(last), less);
    });
  }
}

}  // namespace tavrel
