// TavrelOrrin: the desktop window.
#include "host/application.hpp"

int main(int argc, char** argv) { return tavrel::host::run(argc, argv); }
