// The memory allocator's settings for this application's processes. Reading
// a year of stored events makes hundreds of megabytes of small allocations;
// where touching a fresh 4 KiB page costs a fault of its own (on many virtual
// machines far more than the work done in the page), the allocator is asked
// to back its heap with transparent huge pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Starts the program again in its place with the allocator's huge-page
// setting added to its environment, once; returns (doing nothing) where that
// is not possible, where the kernel hands out huge pages to all memory or to
// none (the setting then changes nothing), or where TAVREL_MALLOC_TUNING=off. In the
// relaunched process it takes the setting back out of the environment, so
// that the processes it starts do not inherit it. Call first thing in main,
// before any thread or file exists.
void relaunch_with_memory_tuning(char** argv);

// The relaunch for a program's .preinit_array, which runs before the
// initialisers of the libraries the program loads: a program that loads
// many (the window: GTK and WebKit) then does not run them twice. Reads the
// environment it is given (`environ` is not set yet). main still calls
// relaunch_with_memory_tuning, which then only tidies the environment.
void relaunch_before_initialisers(int argc, char** argv, char** envp);

// The relaunched process's environment ("NAME=value" entries): the given one
// with the huge-page setting first in GLIBC_TUNABLES (a setting the user made
// comes after it and so wins) and TAVREL_MALLOC_TUNING=done.
std::vector<std::string> tuned_environment(char** envp);

// GLIBC_TUNABLES as it was before the relaunch, given its value in the
// relaunched process; nothing where it was not set.
std::optional<std::string> tunables_before_tuning(std::string_view tuned);

}  // namespace tavrel
