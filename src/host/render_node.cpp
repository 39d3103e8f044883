#include "host/render_node.hpp"

#include <optional>
#include <system_error>

namespace tavrel::host {

std::string first_render_node(const std::filesystem::path& dri_dir) {
  std::optional<std::string> first;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The kernel numbers render nodes from 128 to 255: the names compare like
    // their numbers.
    if (!name.starts_with("renderD")) continue;
    if (!first || name < *first) first = name;
  }
  return (dri_dir / first.value_or("renderD128")).string();
}

}  // namespace tavrel::host
