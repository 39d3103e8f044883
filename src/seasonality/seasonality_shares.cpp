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

std::optional<SeasonalityShare> share_of_entry(std::string_view entry) {
  BinaryReader r(entry);
  SeasonalityShare share;
  std::uint64_t groups = 0;
  if (!r.raw(share.event_count) || !read_binary(r, share.months) || !r.raw(groups) || !r.plausible_count(groups)) {
    return std::nullopt;
  }
  share.groups.resize(groups);
  for (auto& g : share.groups) {
    std::string_view text;
    if (!r.shared_text(text)) return std::nullopt;
    g.drug_code.assign(text);
    if (!r.raw(g.month) || !r.raw(g.first_event) || !r.raw(g.category) || g.category >= std::size(kCategories)) {
      return std::nullopt;
    }
    if (!read_binary(r, g.name_at) || (g.name_at && !r.shared_text(text))) return std::nullopt;
    if (g.name_at) g.name.assign(text);
    if (!read_binary(r, g.unit_at) || (g.unit_at && !r.shared_text(text))) return std::nullopt;
    if (g.unit_at) g.unit.assign(text);
    if (!read_binary(r, g.quantities)) return std::nullopt;
  }
  if (!r.at_end()) return std::nullopt;
  return share;
}

std::optional<SeasonalityShare> kept_dataset_file_share(const std::filesystem::path& file,
                                                        const std::optional<FileIdentity>& identity_when_read) {
  const auto now = stored_file_identity(file);
  if (!now || identity_when_read != now) return std::nullopt;
  auto entry = share_index(file.parent_path()).find(file, *now);
  return entry ? share_of_entry(*entry) : std::nullopt;
}

SeasonalityShare dataset_file_share(const std::filesystem::path& file,
                                    const std::optional<FileIdentity>& identity_when_read,
                                    std::span<const StoredInventoryEvent> events) {
  if (auto kept = kept_dataset_file_share(file, identity_when_read)) return std::move(*kept);
  SeasonalityShare share = seasonality_share(events);
  // The events are those of the file as it is now only when it has not
  // changed since it was read.
  const auto now = stored_file_identity(file);
  if (now && identity_when_read == now) share_index(file.parent_path()).record(file, *now, share_entry(share));
  return share;
}

void prune_dataset_shares(const std::filesystem::path& dataset_folder) { share_index(dataset_folder).prune(); }

}  // namespace tavrel::seasonality
