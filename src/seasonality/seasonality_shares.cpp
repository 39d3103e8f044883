/*
 * Stores each dataset file's SeasonalityShare as a binary entry in a store index kept in that
 * file's folder, keyed by the file and its identity. share_entry writes a share field by field and
 * share_of_entry reads the same order back, optionally keeping only the groups of one analysis
 * window. dataset_file_share first tries the kept entry while the file still has the identity seen
 * when it was read; otherwise it builds the share from the events and records it.
 * prune_dataset_shares drops the entries of files that are gone.
 */
#include "seasonality/seasonality_shares.hpp"

#include <iterator>

#include "platform/binary_records.hpp"

namespace tavrel::seasonality {

namespace {

constexpr std::string_view kShareIndex = "seasonality-share";
constexpr std::uint32_t kShareIndexVersion = 1;
constexpr std::string_view kShareFacet = "seasonality";

StoreIndex share_index(const std::filesystem::path& dataset_folder) {
  return StoreIndex(dataset_folder, kShareIndex, kShareIndexVersion, kShareFacet);
}

}  // namespace

// The write order here is the read order of share_of_entry. The name and unit texts are written
// only when their positions are present, so the reader must test name_at and unit_at before
// reading a text.
std::string share_entry(const SeasonalityShare& share) {
  BinaryWriter w;
  w.raw(share.event_count);
  write_binary(w, share.months);
  w.raw(static_cast<std::uint64_t>(share.groups.size()));
  for (const auto& g : share.groups) {
    w.shared_text(g.drug_code);
    w.raw(g.month);
    w.raw(g.first_event);
    w.raw(g.category);
    write_binary(w, g.name_at);
    if (g.name_at) w.shared_text(g.name);
    write_binary(w, g.unit_at);
    if (g.unit_at) w.shared_text(g.unit);
    write_binary(w, g.quantities);
  }
  return w.finish();
}

std::optional<SeasonalityShare> share_of_entry(std::string_view entry, const std::optional<AnalysisMonths>& only) {
  BinaryReader r(entry);
  SeasonalityShare share;
  std::uint64_t groups = 0;
  // A truncated header or an implausible group count gives none rather than a partial share, and
  // the count is checked before reserve uses it.
  if (!r.raw(share.event_count) || !read_binary(r, share.months) || !r.raw(groups) || !r.plausible_count(groups)) {
    return std::nullopt;
  }
  // With `only`, most groups may be dropped, so the full count is reserved only when every group
  // is kept.
  if (!only) share.groups.reserve(groups);
  // A group read goes into the share only when its month is asked for; the
  // one of another month is read into the same place again.
  SeasonalityShare::Group g;
  for (std::uint64_t left = groups; left > 0; --left) {
    std::string_view code;
    std::string_view name;
    std::string_view unit;
    if (!r.shared_text(code)) return std::nullopt;
    // A category outside the three kCategories entries makes the whole entry unreadable, so any
    // later lookup of kCategories by category stays in range.
    if (!r.raw(g.month) || !r.raw(g.first_event) || !r.raw(g.category) || g.category >= std::size(kCategories)) {
      return std::nullopt;
    }
    if (!read_binary(r, g.name_at) || (g.name_at && !r.shared_text(name))) return std::nullopt;
    if (!read_binary(r, g.unit_at) || (g.unit_at && !r.shared_text(unit))) return std::nullopt;
    if (!read_binary(r, g.quantities)) return std::nullopt;
    // Every field of a group is read before this test, so the reader stays aligned for the next
    // group even when this one is skipped. The code, name and unit views point into the entry and
    // are copied only for kept groups.
    if (only && !only->contains(g.month)) continue;
    g.drug_code.assign(code);
    // Assigning an empty text when name_at is absent stops the reused g from carrying the previous
    // group's name or unit into this one.
    g.name.assign(g.name_at ? name : std::string_view());
    g.unit.assign(g.unit_at ? unit : std::string_view());
    share.groups.push_back(g);
  }
  // Leftover bytes mean the entry is not what share_entry wrote, so the share is refused as a
  // whole.
  if (!r.at_end()) return std::nullopt;
  return share;
}

std::optional<SeasonalityShare> kept_dataset_file_share(const std::filesystem::path& file,
                                                        const std::optional<FileIdentity>& identity_when_read,
                                                        const std::optional<AnalysisMonths>& only) {
  const auto now = stored_file_identity(file);
  // An identity that cannot be read now, or that differs from the one seen at read time, gives
  // none, because the entry would describe other contents.
  if (!now || identity_when_read != now) return std::nullopt;
  auto entry = share_index(file.parent_path()).find(file, *now);
  return entry ? share_of_entry(*entry, only) : std::nullopt;
}

SeasonalityShare dataset_file_share(const std::filesystem::path& file,
                                    const std::optional<FileIdentity>& identity_when_read,
                                    std::span<const StoredInventoryEvent> events) {
  // No `only` is passed, so a kept share comes back with every month's groups, just like a freshly
  // built one.
  if (auto kept = kept_dataset_file_share(file, identity_when_read)) return std::move(*kept);
  SeasonalityShare share = seasonality_share(events);
  // The events are those of the file as it is now only when it has not
  // changed since it was read.
  const auto now = stored_file_identity(file);
  // If the file changed after its events were read, the share is still returned but not recorded,
  // so the new identity never gets an entry made from old contents.
  if (now && identity_when_read == now) share_index(file.parent_path()).record(file, *now, share_entry(share));
  return share;
}

void prune_dataset_shares(const std::filesystem::path& dataset_folder) { share_index(dataset_folder).prune(); }

}  // namespace tavrel::seasonality
