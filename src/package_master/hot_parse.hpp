// Turning the text of a HOT code master into package entries.
//
// The text is decoded whole, but its rows are read one at a time and never
// all held: the preview counts them and keeps the first few, the import
// counts them and then writes them into the stored master as it reads them
// again. Of a skipped row only why it was skipped is kept, a byte each, and
// its warning is made once the text is let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/errors.hpp"
#include "package_master/hot_code_master.hpp"
#include "package_master/hot_source.hpp"

namespace tavrel {

// The decoded text of a chosen master.
struct HotText {
  std::string encoding;  // the decoder's label
  std::string text;
};

// Decodes the source's bytes, which it takes over and lets go of, and
// refuses a text of more lines than file_limits::hot_master_lines. Failures
// name the chosen file.
Result<HotText> decode_hot_text(HotSourceFile& source);

// Why a row was left out; each becomes one warning.
enum class HotRowSkip : std::uint8_t {
  unreadable,       // longer than file_limits::hot_master_row_bytes
  too_few_columns,  // fewer than the 25 of the edition with sales package unit codes
  bad_quantity,     // a package quantity that no real package holds; warned as unreadable
};
SafeWarning skip_warning(HotRowSkip skip);
std::vector<SafeWarning> skip_warnings(std::span<const HotRowSkip> skipped);

// The field at `index` with Unicode white space trimmed at both ends; empty
// when the record is shorter.
std::string_view cell(std::span<const std::string_view> record, std::size_t index);

// The rows after the header, in order: `entry` for each usable one (the
// entry is filled again for the next row, so a caller keeps a copy),
// `skipped` for each row left out. Records without a HOT code are dropped
// without either.
void for_each_hot_row(std::string_view text, const std::function<void(const HotCodeEntry&)>& entry,
                      const std::function<void(HotRowSkip)>& skipped);

struct ParsedHotCodeEntries {
  std::string encoding;  // the decoder's label
  std::uint64_t entry_count = 0;
  std::uint64_t sales_package_unit_code_count = 0;  // entries with a sales package unit code
  std::vector<HotCodeEntry> entries;  // the first entries in source order, as many as were asked for
  std::vector<HotRowSkip> skipped;    // one per skipped row, in order
};

inline constexpr std::size_t kAllHotEntries = std::numeric_limits<std::size_t>::max();

// Counts every entry and keeps the first `kept`; fails when there is none.
Result<ParsedHotCodeEntries> parse_hot_code_entries(const HotText& text, std::size_t kept = kAllHotEntries);

// Decoding and parsing in one, every entry kept.
Result<ParsedHotCodeEntries> parse_hot_code_entries(HotSourceFile source);

}  // namespace tavrel
