// TavrelOrrin: the desktop window.
#include "host/application.hpp"
#include "platform/memory_tuning.hpp"

int main(int argc, char** argv) {
  tavrel::relaunch_with_memory_tuning(argv);
  return tavrel::host::run(argc, argv);
}
