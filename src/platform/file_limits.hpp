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
// 1 MB as ZIP.
inline constexpr FileReadRules master_file{1024 * kMiB, false};
// The HOT code master (ZIP, TXT or CSV): tens of MB as text, a few as ZIP.
// Lower than the others because its import must stay well under 1 GB: the
// file (or the ZIP and then its member) and the decoded text, up to three
// times as large, are held together for a moment.
inline constexpr FileReadRules hot_master_file{128 * kMiB, false};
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
// The HOT code master's text: its chosen ZIP member inflates to at most the
// size of a HOT file, and it holds at most this many lines (a real one some
// hundred thousand). Every skipped row keeps a warning, so the lines bound
// what the warnings take.
inline constexpr std::uint64_t hot_master_member_bytes = hot_master_file.max_bytes;
inline constexpr std::uint64_t hot_master_lines = 1'000'000;
// One row of the HOT code master (its 25 fields together): a real row has a
// few hundred bytes. A longer one is skipped as unreadable, so that no row
// is copied at the size of the whole text.
inline constexpr std::uint64_t hot_master_row_bytes = 64 * 1024;

}  // namespace tavrel::file_limits
