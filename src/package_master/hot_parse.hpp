// Turning the text of a HOT code master into package entries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/errors.hpp"
#include "package_master/hot_code_master.hpp"
#include "package_master/hot_source.hpp"
#include "platform/csv.hpp"

namespace tavrel {

struct ParsedHotCodeEntries {
  std::string encoding;  // the decoder's label
  std::vector<HotCodeEntry> entries;  // source order, never empty
  std::vector<SafeWarning> warnings;  // one per skipped row
};

// The field at `index` with Unicode white space trimmed at both ends; empty
// when the record is shorter.
std::string cell(const CsvRecord& record, std::size_t index);

// Decodes the bytes, drops the header record and reads one entry per record
// of at least 25 fields (the edition with sales package unit codes). Shorter
// records are skipped with a warning; records without a HOT code are dropped.
Result<ParsedHotCodeEntries> parse_hot_code_entries(const HotSourceFile& source);

}  // namespace tavrel
