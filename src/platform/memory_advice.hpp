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

// Hands the allocator's free memory back to the system, in every arena. A
// thread's allocations come from an arena of its own, whose free memory no
// other thread reuses: work done on a helper thread calls this at its end so
// that its passing allocations do not stay resident beside the rest.
void release_free_memory();

// The same for a vector's reserved storage.
template <class T>
void prefer_huge_pages(std::vector<T>& v) {
  prefer_huge_pages(static_cast<void*>(v.data()), v.capacity() * sizeof(T));
}

}  // namespace tavrel
