// TavrelOrrin: the desktop window.
//
// The window starts with the allocator's default settings: relaunching it
// for huge-page heaps (as the command-line tools do) would load its hundreds
// of libraries twice before the first screen, on every start, for a small
// gain in the weekly run.
#include "host/application.hpp"

int main(int argc, char** argv) { return tavrel::host::run(argc, argv); }
