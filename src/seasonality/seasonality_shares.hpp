// The seasonality's share of each saved claims dataset file (seasonality.hpp),
// kept in the store index beside the datasets, so that a weekly update sums
// the months of the new dataset only and takes every other dataset's sums as
// they were.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "seasonality/seasonality.hpp"
#include "platform/store_index.hpp"

namespace tavrel::seasonality {

std::string share_entry(const SeasonalityShare& share);
// None for anything but what share_entry wrote. With `only`, the groups of
// other months are left out (their bytes still checked): the share then
// serves the analysis of that target alone.
std::optional<SeasonalityShare> share_of_entry(std::string_view entry,
                                               const std::optional<AnalysisMonths>& only = std::nullopt);

// The share of the events read from the dataset file `file`, which had
// `identity_when_read` before it was read: the index's while the file still
// has that identity, else made from `events` now (and kept when the file
// is unchanged since it was read).
// The index's share of the file alone: none unless the file still has
// `identity_when_read` and its entry is sound.
std::optional<SeasonalityShare> kept_dataset_file_share(const std::filesystem::path& file,
                                                        const std::optional<FileIdentity>& identity_when_read,
                                                        const std::optional<AnalysisMonths>& only = std::nullopt);
SeasonalityShare dataset_file_share(const std::filesystem::path& file,
                                    const std::optional<FileIdentity>& identity_when_read,
                                    std::span<const StoredInventoryEvent> events);

// Removes the shares of dataset files that are gone.
void prune_dataset_shares(const std::filesystem::path& dataset_folder);

}  // namespace tavrel::seasonality
