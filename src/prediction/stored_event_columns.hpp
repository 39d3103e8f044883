// The saved datasets' events merged as a prediction merges them (one event
// per merge key, the later dataset winning), kept as columns of exactly what
// a weekly update reads of every one of them: the keys that merge and
// compare them, the dates and keys the visit-cycle learning and the history
// range look at, what the input check counts, and where each event lies, so
// that the few events a prediction uses whole are read from their dataset.
// Kept beside the datasets as an entry of the store index, it spares the
// update the decoding and merging of years of events every week.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "claims/event_tally.hpp"
#include "platform/event_key.hpp"
#include "platform/shared_text.hpp"
#include "claims/stored_event.hpp"
#include "prediction/visit_cycle.hpp"

namespace tavrel {

// What the input check counts of each merged event: its own columns, so that
// the check takes them alone.
struct EventQualityColumns {
  static constexpr std::int32_t kNoMonth = std::numeric_limits<std::int32_t>::min();

  std::vector<std::int32_t> month;  // the input check's month, or kNoMonth
  std::vector<std::uint8_t> gaps;   // EventTally's gaps

  // What the input check counts of the merged events.
  EventTally tally() const;

  bool operator==(const EventQualityColumns&) const = default;
};

// What the forecast review sums of each merged event: the quantity of each
// row dispensed on a date, and its drug (drug code and YJ codes, into
// drug_codes and yj_codes, each pair once); kNone and 0 for the other rows.
struct ReviewColumns {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  std::vector<std::uint32_t> drug;
  std::vector<double> quantity;
  std::vector<SharedText> drug_codes;
  std::vector<std::vector<std::string>> yj_codes;

  bool operator==(const ReviewColumns&) const = default;
};

struct StoredEventColumns {
  static constexpr std::int32_t kNoDay = std::numeric_limits<std::int32_t>::min();
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // The datasets, by id, in the merge's order (oldest first).
  std::vector<std::string> datasets;
  // Each distinct episode and patient key once, ascending; each drug code
  // that is part of a regular drug set once.
  std::vector<EventKey> episode_keys;
  std::vector<EventKey> patient_keys;
  std::vector<SharedText> regular_codes;

  // One row per merged event, in ascending merge-key (identity) order.
  std::vector<EventKey> identity;
  std::vector<EventKey> content;
  std::vector<std::int32_t> history_day;     // the history date's day number, or kNoDay
  std::vector<std::int32_t> dispensing_day;  // likewise
  std::vector<std::uint32_t> episode;        // into episode_keys
  std::vector<std::uint32_t> patient;        // into patient_keys
  std::vector<std::uint32_t> regular_code;   // into regular_codes; kNone outside a regular set
  std::vector<std::uint32_t> source_dataset;   // into datasets
  std::vector<std::uint32_t> source_position;  // into that dataset's events
  // Kept beside the rows for the input check and the forecast review.
  EventQualityColumns quality;
  ReviewColumns review;

  std::size_t size() const { return identity.size(); }

  // The content key of the merged event of an identity, none when there is
  // none.
  const EventKey* content_of(const EventKey& identity_key) const;

  bool operator==(const StoredEventColumns&) const = default;
};

// Each dataset's id and events, oldest first (the later one wins a merge
// key).
struct DatasetEventsRef {
  std::string_view id;
  std::span<const StoredInventoryEvent> events;
};
StoredEventColumns stored_event_columns(const std::vector<DatasetEventsRef>& oldest_first);

// The columns of `older`'s datasets and `newest` after them, made from
// `older` and the newest dataset's events alone: what stored_event_columns
// answers for them all, but for keys that no row uses any longer.
StoredEventColumns stored_event_columns_with(const StoredEventColumns& older, const DatasetEventsRef& newest);

std::string stored_event_columns_bytes(const StoredEventColumns& columns);
// None for anything stored_event_columns_bytes did not write.
std::optional<StoredEventColumns> stored_event_columns_from_bytes(std::string_view bytes);

// A date as the columns keep it: its day number, or kNoDay when there is none.
std::int32_t stored_day_number(const std::optional<Date>& date);

}  // namespace tavrel
