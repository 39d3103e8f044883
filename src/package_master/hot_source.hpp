// The HOT code master file the user chose: a TXT or CSV file, or a ZIP from
// which the member with the sales package unit codes is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "records/errors.hpp"

namespace tavrel {

struct HotSourceFile {
  std::string source_file_basename;
  std::string source_file_hash;  // SHA-256 of the chosen file (the whole ZIP)
  std::string bytes;             // the text to parse: the file, or the ZIP member
  std::optional<std::string> selected_inner_file_name;  // the member's name as stored
};

// Checks the path (exists, extension zip, txt or csv in any case), reads it
// whole and, for a ZIP, chooses the member by name: the first
// "*medis*_h.txt" in archive order, else the first ".txt"/".csv" member with
// "medis" in its name. Only the chosen member inflates; one inflating past
// file_limits::hot_master_member_bytes is refused like an unreadable ZIP. A
// file larger than file_limits::hot_master_file is refused unread. Failures
// name the chosen file.
Result<HotSourceFile> read_hot_source(const std::filesystem::path& path);

}  // namespace tavrel
