// The GPU render node the page's process is told about, found without
// starting a GL driver.
#pragma once

#include <filesystem>
#include <string>

namespace tavrel::host {

// The first render node (renderD128, renderD129, ...) in `dri_dir`; where
// there is none (no GPU, or no such folder), the name the first would have.
std::string first_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace tavrel::host
