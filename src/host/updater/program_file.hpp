// The running program's own file: where it lives, whether it may be replaced,
// replacing it atomically, and starting the replacement.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel::host {

// The real path of the running program (links resolved). Read it before an
// update: once the file is replaced, the process's own link names the old,
// deleted file.
std::expected<std::filesystem::path, std::string> running_program_path();

// Fails with a text saying so when the program's folder cannot be written
// (installed for all users, a read-only file system).
std::expected<void, std::string> check_program_replaceable(const std::filesystem::path& program);

// Writes `bytes` to a new file in the program's folder with the program's
// permission bits, flushes it to disk and renames it over the program. On
// any failure the program is left as it was and the new file removed. Bytes
// that are not a program of this machine (`platform`) are refused before
// anything is written.
std::expected<void, std::string> replace_program(const std::filesystem::path& program, std::string_view bytes,
                                                 std::string_view platform);

// At start-up: removes the new files of installs that were cut short
// (".tavrelorrin.update-N" beside the program "tavrelorrin"). A file that an
// install running in another process still holds is left alone.
void remove_update_leftovers(const std::filesystem::path& program);

// Replaces this process with `program`, given the same arguments. Returns only
// when that fails.
void restart_program(const std::filesystem::path& program, char** argv);

}  // namespace tavrel::host
