/*
 * Keeps a small JSON note beside the program recording which version an update installed and which
 * it replaced, and reads it back at start to tell whether that install took.
 * record_installed_update writes the note atomically. unapplied_update compares the note with the
 * running version. settle_install_record removes the note unless it still names an install that
 * did not take.
 */
#include "host/updater/install_record.hpp"

#include "platform/files.hpp"
#include "platform/json.hpp"

namespace tavrel::host {

namespace fs = std::filesystem;

namespace {

constexpr FileReadRules kRecordRules{4096, true};

struct InstallRecord {
  std::string installed;
  std::string replaced;
};

// A missing file, text that is not a JSON object, or a field that is missing or not a string all
// give nothing, so a damaged note counts as no note.
std::optional<InstallRecord> read_record(const fs::path& program) {
  auto text = read_file(install_record_path(program), kRecordRules);
  if (!text) return std::nullopt;
  auto doc = parse_json(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto installed = doc->find("installedVersion");
  auto replaced = doc->find("replacedVersion");
  if (installed == doc->end() || !installed->is_string() || replaced == doc->end() || !replaced->is_string()) {
    return std::nullopt;
  }
  return InstallRecord{installed->get<std::string>(), replaced->get<std::string>()};
}

}  // namespace

fs::path install_record_path(const fs::path& program) {
  // The leading dot makes the note a hidden file in the program's directory.
  return program.parent_path() / ("." + program.filename().string() + ".installed-update");
}

void record_installed_update(const fs::path& program, std::string_view installed_version,
                             std::string_view replaced_version) {
  const Json note{{"installedVersion", installed_version}, {"replacedVersion", replaced_version}};
  (void)write_file_atomic(install_record_path(program), note.dump() + "\n");
}

std::optional<std::string> unapplied_update(const fs::path& program, std::string_view running_version) {
  auto record = read_record(program);
  // Example: a note saying 0.2.0 replaced 0.1.9. Running 0.1.9, the install did not take and 0.2.0
  // is returned; running 0.2.0 or any other version, nothing is returned.
  if (!record || record->replaced != running_version || record->installed == running_version) return std::nullopt;
  return record->installed;
}

void settle_install_record(const fs::path& program, std::string_view running_version) {
  // A failed removal is ignored, so the note stays until a later start removes it.
  if (!unapplied_update(program, running_version)) (void)remove_file_if_exists(install_record_path(program));
}

}  // namespace tavrel::host
