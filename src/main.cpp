// TavrelOrrin: the desktop window.
#include "host/application.hpp"
#include "platform/memory_tuning.hpp"

// The allocator's relaunch happens before the initialisers of GTK, WebKit and
// the libraries they load run: the first process's only work is loading them.
[[gnu::section(".preinit_array"), gnu::used]] static constexpr auto relaunch_early =
    &tavrel::relaunch_before_initialisers;

int main(int argc, char** argv) {
  tavrel::relaunch_with_memory_tuning(argv);
  return tavrel::host::run(argc, argv);
}
