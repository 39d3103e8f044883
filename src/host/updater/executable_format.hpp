// Whether a file is a program this machine can run: an ELF executable of the
// running program's class, byte order and architecture. A bundle that passes
// its signature can still be the wrong file (another platform's build, a
// text file); installed, it would leave nothing that starts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tavrel::host {

// Fails with a Japanese text naming `platform` and what is wrong.
std::expected<void, std::string> check_executable_format(std::string_view bytes, std::string_view platform);

}  // namespace tavrel::host
