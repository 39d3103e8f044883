/*
 * Builds a case-insensitive glob for a file-chooser filter from a bare extension.
 */
#include "host/dialog_filters.hpp"

#include <cctype>

namespace tavrel::host {

std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    // Each letter becomes a bracket of both cases, for example "Pdf" gives "*.[pP][dD][fF]".
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

}  // namespace tavrel::host
