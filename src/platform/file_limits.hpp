// How large each kind of file may be before it is refused unread, and how far
// a ZIP archive may inflate. Every limit stands far above what a real file
// reaches (the figures beside each), so only a wrong or hostile file meets it:
// a link to a device, a file grown without end, a ZIP bomb.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace tavrel::file_limits {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// Input files the user chooses (links are followed: they are the user's).
// A month's claims file of a busy pharmacy: a few MB.
inline constexpr FileReadRules claims_file{256 * kMiB, false};
// The national drug master (CSV, or a ZIP holding it): about 6 MB as CSV,
// 1 MB as ZIP; the HOT code master (ZIP, TXT or CSV): tens of MB.
inline constexpr FileReadRules master_file{1024 * kMiB, false};
// A current-stock CSV, TSV or TXT: well under a few MB.
inline constexpr FileReadRules stock_file{256 * kMiB, false};

// The application's own stored files (never through a link). A record of the
// stores (claims dataset, prediction snapshot, stock snapshot, weekly run,
// package master, ...): a year's prediction snapshot is about 45 MB.
inline constexpr FileReadRules stored_record{2048 * kMiB, true};
// Small stored files: settings, consent, usual packages, column mappings,
// corrections, history (each well under 1 MB).
inline constexpr FileReadRules stored_small{256 * kMiB, true};
// The secret key file: 32 bytes.
inline constexpr FileReadRules key_file{4096, true};

// Any regular file, for tools and tests.
inline constexpr FileReadRules any_file{4096 * kMiB, false};

// A ZIP member is chosen by its name before anything inflates; the chosen
// member may inflate to this much, and all members of one archive together
// to the second figure (the real masters inflate to tens of MB).
inline constexpr std::uint64_t zip_member_bytes = 512 * kMiB;
inline constexpr std::uint64_t zip_total_bytes = 1024 * kMiB;
// Lines of text in a master: the drug master has about 20,000 rows, and a
// HOT code master of tens of MB with lines of a few hundred bytes stays far
// below this.
inline constexpr std::uint64_t master_lines = 5'000'000;

}  // namespace tavrel::file_limits
