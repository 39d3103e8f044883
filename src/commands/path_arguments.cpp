#include "commands/path_arguments.hpp"

#include <algorithm>
#include <array>

namespace tavrel {

namespace {

// The keys that name a file or folder, as arguments of the table and as
// fields of the request records and the settings.
constexpr std::array<std::string_view, 5> kPathKeys = {"filePaths", "filePath", "outputDir", "drugMasterPath",
                                                       "path"};

bool is_path_key(std::string_view key) { return std::ranges::find(kPathKeys, key) != kPathKeys.end(); }

bool holds_nul(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_array()) return std::ranges::any_of(value, [](const Json& element) { return holds_nul(element); });
  return false;
}

// Arguments nest only a few levels (parse_command_arguments refuses deeper
// ones), so the walk may recurse.
bool path_in_holds_nul(std::string_view key, const Json& value) {
  if (is_path_key(key) && holds_nul(value)) return true;
  if (value.is_object()) {
    for (const auto& [member, inner] : value.items()) {
      if (path_in_holds_nul(member, inner)) return true;
    }
  }
  if (value.is_array()) {
    return std::ranges::any_of(value, [](const Json& element) { return path_in_holds_nul({}, element); });
  }
  return false;
}

}  // namespace

std::optional<std::string> path_with_nul_byte(std::string_view key, const Json& value) {
  if (!path_in_holds_nul(key, value)) return std::nullopt;
  return "ファイルのパスに使用できない文字（NUL）が含まれています。";
}

}  // namespace tavrel
