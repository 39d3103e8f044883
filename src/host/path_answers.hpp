// Native paths handed to the page by the open and save dialogs and by files
// dropped on the window. The page's text is UTF-8, while the file system's
// names are bytes: a name that is not UTF-8 (a Shift_JIS name unpacked from a
// Windows ZIP) cannot cross as text without loss. Such a path is refused with
// a message that names it, never altered and never dropped unseen.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::host {

// The last component of a refused path as the user can read it: decoded as
// Shift_JIS where it is that, else with U+FFFD for the bytes that are not UTF-8.
std::string refused_name(std::string_view path);

// The dialog's answer as JSON: the path (null when none), or the list of
// paths when several may be chosen. The error is the message for the page
// when any chosen name is not UTF-8.
std::expected<std::string, std::string> chooser_answer(const std::vector<std::string>& chosen, bool multiple);

struct DropAnswer {
  std::vector<std::string> paths;      // handed to the page, in drop order
  std::optional<std::string> refusal;  // told to the user when names were left out
};
DropAnswer drop_answer(std::vector<std::string> dropped);

// The detail of the page's "tavrel-drag-drop" event: {"type", "paths"}.
std::string drag_event_detail(std::string_view type, const std::vector<std::string>& paths);

}  // namespace tavrel::host
