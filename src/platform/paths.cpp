#include "platform/paths.hpp"

#include "platform/text.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {

std::string final_path_component(const std::filesystem::path& path) {
  // As path components are read: separators at the end and "." components
  // say nothing, ".." names no file.
  std::string_view text = path.native();
  for (;;) {
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    if (text.size() > 1 && text.ends_with("/.")) {
      text.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return {};
  return std::string(last);
}

std::string path_extension(const std::filesystem::path& path) {
  const std::string name = final_path_component(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};  // ".cyo" alone has no extension
  return name.substr(dot + 1);
}

std::string basename(const std::filesystem::path& path) {
  std::string name = final_path_component(path);
  if (name.empty() || !is_valid_utf8(name)) return "unknown";
  return name;
}

}  // namespace tavrel
