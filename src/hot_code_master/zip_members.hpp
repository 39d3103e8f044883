// Reading the members of a ZIP archive that is already in memory, without
// extracting anything to disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrel {

// Walks the members in archive order and opens each one. When `wants` accepts
// a member's name, its whole inflated content goes to `take`, which answers
// true to stop the walk there. Gives false when the bytes are not a ZIP
// archive, or a member cannot be opened or read, or inflates to more than
// `max_member_bytes` (a ZIP bomb must not exhaust the memory). Names that the
// archive does not mark as UTF-8 come as UTF-8 guessed from CP437.
bool visit_zip_members(std::string_view archive, std::uint64_t max_member_bytes,
                       const std::function<bool(std::string_view name)>& wants,
                       const std::function<bool(std::string name, std::string content)>& take);

}  // namespace tavrel
