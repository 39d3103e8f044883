// The memory allocator's settings for this application's processes. Reading
// a year of stored events makes hundreds of megabytes of small allocations;
// where touching a fresh 4 KiB page costs a fault of its own (on many virtual
// machines far more than the work done in the page), the allocator is asked
// to back its heap with transparent huge pages.
#pragma once

namespace tavrel {

// Starts the program again in its place with the allocator's huge-page
// setting added to its environment, once; returns (doing nothing) where that
// is not possible, already done, or turned off by TAVREL_MALLOC_TUNING=off.
// Call first thing in main, before any thread or file exists.
void relaunch_with_memory_tuning(char** argv);

}  // namespace tavrel
