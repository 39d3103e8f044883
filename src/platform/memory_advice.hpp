// Advice to the operating system about large buffers. Touching fresh memory
// costs one page fault per 4 KiB page, which on some virtual machines costs
// far more than the work done in the page; a large buffer that is filled
// once from end to end is better served by huge pages.
#pragma once

#include <cstddef>
#include <vector>

namespace tavrel {

// Asks for transparent huge pages over the whole 2 MiB pages inside
// [data, data + bytes); does nothing where that is not offered.
void prefer_huge_pages(void* data, std::size_t bytes);

// The same for a vector's reserved storage.
template <class T>
void prefer_huge_pages(std::vector<T>& v) {
  prefer_huge_pages(static_cast<void*>(v.data()), v.capacity() * sizeof(T));
}

}  // namespace tavrel
