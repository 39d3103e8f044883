// The MIME type the window is told for each embedded file, by its extension.
#pragma once

#include <string_view>

namespace tavrel::host {

// "application/octet-stream" for an extension the table does not know.
std::string_view mime_type_for(std::string_view path);

}  // namespace tavrel::host
