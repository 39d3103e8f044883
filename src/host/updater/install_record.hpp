// A note, beside the program, of the last update installed over it: which
// version went in and which one it replaced. A released bundle that still
// reports the old version would otherwise restart into the same offer again
// and again; with the note, the next start knows the install did not take.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::host {

// ".tavrelorrin.installed-update" for the program "tavrelorrin".
std::filesystem::path install_record_path(const std::filesystem::path& program);

// Best effort: an update that is in place stands even when the note cannot
// be written.
void record_installed_update(const std::filesystem::path& program, std::string_view installed_version,
                             std::string_view replaced_version);

// The version whose install left the program at `running_version`: the
// note's installed version when the note says it replaced this very version.
std::optional<std::string> unapplied_update(const std::filesystem::path& program, std::string_view running_version);

// At start-up: a note that has served (the update took, or the program was
// replaced by other means) is removed; one naming an install that did not
// take stays, so that every later check says so instead of offering it.
void settle_install_record(const std::filesystem::path& program, std::string_view running_version);

}  // namespace tavrel::host
