// Writing a stored record's JSON text straight into a file (readable by the
// user alone), a piece at a time, so that a large stored file is never held
// whole in memory as text.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

#include "platform/files.hpp"
#include "platform/json.hpp"

namespace tavrel {

struct JsonFileWriteFailure {
  bool not_finite = false;  // a number could not be written; no file is left
  std::error_code io;       // else why the file could not be written
};

enum class JsonFileMode {
  exclusive,  // created new, never over another file (errc::file_exists)
  replace,    // replaced whole through a temporary file and a rename
};

template <class T>
std::expected<void, JsonFileWriteFailure> write_json_file(const std::filesystem::path& path, const T& value,
                                                          JsonStyle style, JsonFileMode mode) {
  bool not_finite = false;
  auto produce = [&](const std::function<bool(std::string_view)>& write) {
    JsonWriter w(style, write);
    write_json(w, value);
    if (w.failed()) {
      not_finite = true;
      return false;
    }
    return w.finish();
  };
  auto written = mode == JsonFileMode::exclusive ? write_file_exclusive_from(path, produce, FileAccess::owner_only)
                                                 : write_file_atomic_from(path, produce, FileAccess::owner_only);
  if (not_finite) return std::unexpected(JsonFileWriteFailure{true, {}});
  if (!written) return std::unexpected(JsonFileWriteFailure{false, written.error()});
  return {};
}

}  // namespace tavrel
