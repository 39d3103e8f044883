// Every benchmark answers --help and -h with its usage, instead of taking
// the word for a folder to fill with years of data or for a count.
#pragma once

#include <cstdio>
#include <string_view>

namespace tavrel::bench {

// Prints `usage` and answers true when an argument asks for help.
inline bool asked_for_help(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace tavrel::bench
