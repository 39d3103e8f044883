/*
 * Turns the stored events of several datasets into columns: one row per merged event, holding its
 * keys, day numbers, quality fields, source dataset and position, and a drug number for review.
 * Repeated values (episode and patient keys, regular drug codes, review drugs) are kept once in
 * lists and rows hold their index. stored_event_columns builds all of this from scratch;
 * stored_event_columns_with adds one newer dataset by building its columns alone and merging rows
 * in identity-key order while renumbering the shared lists. The columns round-trip through a
 * binary form whose reader checks that every row index stays within its list.
 */
#include "prediction/stored_event_columns.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/binary_forms.hpp"
#include "claims/event_deduplication.hpp"
#include "prediction/reusable_events.hpp"
#include "prediction/visit_history.hpp"
#include "platform/binary_records.hpp"

namespace tavrel {

// Days since the Unix epoch as sys_days counts them; kNoDay marks an absent date.
std::int32_t stored_day_number(const std::optional<Date>& date) {
  if (!date) return StoredEventColumns::kNoDay;
  return static_cast<std::int32_t>(std::chrono::sys_days(*date).time_since_epoch().count());
}

namespace {

// Each distinct key once, ascending, and each row's number in that list.
std::vector<EventKey> ranked_keys(const std::vector<const EventKey*>& of_rows, std::vector<std::uint32_t>& numbers) {
  // Sorting row indexes by key leaves equal keys adjacent, so one pass removes repeats. Example:
  // row keys B, A, B give keys A, B and numbers 1, 0, 1.
  std::vector<std::uint32_t> order(of_rows.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return *of_rows[a] < *of_rows[b]; });
  std::vector<EventKey> keys;
  numbers.assign(of_rows.size(), 0);
  for (std::uint32_t i : order) {
    if (keys.empty() || !(keys.back() == *of_rows[i])) keys.push_back(*of_rows[i]);
    numbers[i] = static_cast<std::uint32_t>(keys.size() - 1);
  }
  return keys;
}

// Numbers each drug (drug code and YJ code list) of the review columns once.
class ReviewDrugs {
 public:
  // Goes on from the columns' drugs.
  explicit ReviewDrugs(ReviewColumns& c) : c_(c) {
    // Seeding the map with the existing pairs gives a repeated older drug its old number, while
    // new drugs take numbers from the current size on.
    for (std::uint32_t k = 0; k < c.drug_codes.size(); ++k) {
      numbers_.emplace(key_of(c.drug_codes[k], c.yj_codes[k]), k);
    }
  }

  std::uint32_t number(const SharedText& code, const std::vector<std::string>& yj_codes) {
    // Events of one drug mostly share their list: it is compared, not looked up.
    Last& last = last_[&code.str()];
    // The cache is keyed by the address of the code's shared string and keeps a pointer to the
    // last list seen with it, so every list passed in must stay alive while this object is used; a
    // differing list falls through to the full key.
    if (last.yj_codes != nullptr && *last.yj_codes == yj_codes) return last.number;
    // The next free number is offered; only a new pair is appended to both columns, which keeps
    // drug_codes and yj_codes the same length.
    auto [it, added] =
        numbers_.try_emplace(key_of(code, yj_codes), static_cast<std::uint32_t>(c_.drug_codes.size()));
    if (added) {
      c_.drug_codes.push_back(code);
      c_.yj_codes.push_back(yj_codes);
    }
    last = {&yj_codes, it->second};
    return it->second;
  }

 private:
  // Each text is preceded by its length as four raw bytes, so code "AB" with list "C" and code "A"
  // with list "BC" give different keys.
  static std::string key_of(const SharedText& code, const std::vector<std::string>& yj_codes) {
    std::string key;
    auto add = [&key](std::string_view text) {
      const auto size = static_cast<std::uint32_t>(text.size());
      key.append(reinterpret_cast<const char*>(&size), sizeof size);
      key.append(text);
    };
    add(code.str());
    for (const auto& yj : yj_codes) add(yj);
    return key;
  }
  struct Last {
    const std::vector<std::string>* yj_codes = nullptr;
    std::uint32_t number = 0;
  };
  ReviewColumns& c_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::unordered_map<const std::string*, Last> last_;
};

}  // namespace

// lower_bound needs identity ascending; the answer is the content key of the same row, or null
// when the key is absent.
const EventKey* StoredEventColumns::content_of(const EventKey& identity_key) const {
  auto found = std::lower_bound(identity.begin(), identity.end(), identity_key);
  return found != identity.end() && *found == identity_key ? &content[found - identity.begin()] : nullptr;
}

EventTally EventQualityColumns::tally() const {
  // What EventTally::add counts row by row, counted in plain passes: the
  // months as flags over their range, put into the set once each.
  EventTally tally;
  tally.events = month.size();
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest = std::numeric_limits<std::int32_t>::min();
  // Events without a month are counted here and kept out of the range.
  for (const std::int32_t m : month) {
    if (m == kNoMonth) {
      ++tally.unknown_month;
      continue;
    }
    lowest = std::min(lowest, m);
    highest = std::max(highest, m);
  }
  constexpr std::int64_t kFlaggedMonths = 1 << 20;  // beyond any calendar's span of months
  // A span of 2^20 months or more inserts each month straight into the set instead of allocating
  // that many flags; lowest above highest means no known month, and none is inserted.
  if (lowest <= highest && static_cast<std::int64_t>(highest) - lowest >= kFlaggedMonths) {
    for (const std::int32_t m : month) {
      if (m != kNoMonth) tally.months.insert(m);
    }
  } else if (lowest <= highest) {
    // Example: months 100, 102, 100 set flags 1, 0, 1 over 100 to 102, so 100 and 102 go in once
    // each, ascending.
    std::vector<bool> seen(static_cast<std::size_t>(static_cast<std::int64_t>(highest) - lowest) + 1, false);
    for (const std::int32_t m : month) {
      if (m != kNoMonth) seen[static_cast<std::size_t>(static_cast<std::int64_t>(m) - lowest)] = true;
    }
    for (std::size_t k = 0; k < seen.size(); ++k) {
      if (seen[k]) tally.months.insert(static_cast<std::int64_t>(lowest) + static_cast<std::int64_t>(k));
    }
  }
  // One gaps byte can carry several flags, each counted on its own.
  for (const std::uint8_t g : gaps) {
    if (g & EventTally::kNoQuantity) ++tally.unknown_quantity;
    if (g & EventTally::kNoDaysSupply) ++tally.unknown_days;
    if (g & EventTally::kNotInMaster) ++tally.unmatched;
  }
  return tally;
}

StoredEventColumns stored_event_columns(const std::vector<DatasetEventsRef>& oldest_first) {
  StoredEventColumns c;
  StoredEventLists lists;
  // A dataset's number in the columns is its place in oldest_first.
  for (const auto& dataset : oldest_first) {
    c.datasets.emplace_back(dataset.id);
    lists.push_back(dataset.events);
  }
  const StoredEventRefs merged = merge_stored_events(lists);

  // Where each merged event lies: its list by address.
  std::vector<std::pair<const StoredInventoryEvent*, std::uint32_t>> starts;
  // Empty lists are left out: they hold no event to locate.
  for (std::uint32_t d = 0; d < lists.size(); ++d) {
    if (!lists[d].empty()) starts.emplace_back(lists[d].data(), d);
  }
  // Sorted by start address so each event's list can be found by binary search.
  std::sort(starts.begin(), starts.end());

  const std::size_t n = merged.size();
  std::vector<const EventKey*> episodes(n);
  std::vector<const EventKey*> patients(n);
  c.identity.reserve(n);
  c.content.reserve(n);
  c.history_day.reserve(n);
  c.dispensing_day.reserve(n);
  c.regular_code.reserve(n);
  c.quality.month.reserve(n);
  c.quality.gaps.reserve(n);
  c.source_dataset.reserve(n);
  c.source_position.reserve(n);
  c.review.drug.reserve(n);
  c.review.quantity.reserve(n);
  ReviewDrugs review_drugs(c.review);
  std::unordered_map<const std::string*, std::uint32_t> code_numbers;
  for (std::size_t i = 0; i < n; ++i) {
    const StoredInventoryEvent& stored = *merged[i];
    const InventoryEvent e = event_without_drug_texts(stored);
    c.identity.push_back(stored.identity_key());
    c.content.push_back(stored.content_key());
    c.history_day.push_back(stored_day_number(event_history_date(e)));
    c.dispensing_day.push_back(stored_day_number(stored.dispensing_date));
    // Key pointers are gathered now and ranked after the loop, once every row is known.
    episodes[i] = &stored.stored_episode_key;
    patients[i] = &stored.stored_patient_key;
    std::uint32_t code = StoredEventColumns::kNone;
    // Regular-set codes are numbered in first-seen order by the address of the drug code's shared
    // string; other rows hold kNone.
    if (in_regular_drug_set(e)) {
      auto [it, added] = code_numbers.try_emplace(&stored.drug_code.str(),
                                                  static_cast<std::uint32_t>(c.regular_codes.size()));
      if (added) c.regular_codes.push_back(stored.drug_code);
      code = it->second;
    }
    c.regular_code.push_back(code);
    const auto month = EventTally::month_of(stored);
    c.quality.month.push_back(month ? *month : EventQualityColumns::kNoMonth);
    c.quality.gaps.push_back(EventTally::gaps_of(stored));
    // upper_bound finds the first list starting after the event; the one before it holds the
    // event, and the address difference is its position there.
    auto list = std::upper_bound(starts.begin(), starts.end(), &stored,
                                 [](const StoredInventoryEvent* e, const auto& start) { return e < start.first; });
    --list;
    c.source_dataset.push_back(list->second);
    c.source_position.push_back(static_cast<std::uint32_t>(&stored - list->first));
    // Only events with both a dispensing date and a quantity get a review drug; the others hold
    // kNone and quantity 0.
    const bool dispensed = stored.dispensing_date && stored.dispensed_quantity;
    c.review.drug.push_back(dispensed ? review_drugs.number(stored.drug_code, stored.yj_codes) : ReviewColumns::kNone);
    c.review.quantity.push_back(dispensed ? *stored.dispensed_quantity : 0.0);
  }
  c.episode_keys = ranked_keys(episodes, c.episode);
  c.patient_keys = ranked_keys(patients, c.patient);
  return c;
}

namespace {

// The union of two ascending key lists, and where each one's keys went.
std::vector<EventKey> united_keys(const std::vector<EventKey>& a, const std::vector<EventKey>& b,
                                  std::vector<std::uint32_t>& a_to, std::vector<std::uint32_t>& b_to) {
  std::vector<EventKey> out;
  out.reserve(a.size() + b.size());
  a_to.resize(a.size());
  b_to.resize(b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    // Each side is taken when its key is not above the other's, so an equal key is written once
    // and both inputs map to it. Example: A, C and B, C give A, B, C with maps 0, 2 and 1, 2.
    const bool take_a = j == b.size() || (i < a.size() && !(b[j] < a[i]));
    const bool take_b = i == a.size() || (j < b.size() && !(a[i] < b[j]));
    out.push_back(take_a ? a[i] : b[j]);
    const auto at = static_cast<std::uint32_t>(out.size() - 1);
    if (take_a) a_to[i++] = at;
    if (take_b) b_to[j++] = at;
  }
  return out;
}

}  // namespace

StoredEventColumns stored_event_columns_with(const StoredEventColumns& older, const DatasetEventsRef& newest) {
  // The newest dataset is put into columns alone; its key lists, codes and drugs are then merged
  // into the older ones and its rows renumbered.
  const StoredEventColumns added = stored_event_columns({newest});
  StoredEventColumns c;
  c.datasets = older.datasets;
  c.datasets.emplace_back(newest.id);
  std::vector<std::uint32_t> older_episode, added_episode, older_patient, added_patient;
  c.episode_keys = united_keys(older.episode_keys, added.episode_keys, older_episode, added_episode);
  c.patient_keys = united_keys(older.patient_keys, added.patient_keys, older_patient, added_patient);
  c.regular_codes = older.regular_codes;
  std::vector<std::uint32_t> added_code(added.regular_codes.size());
  for (std::size_t k = 0; k < added.regular_codes.size(); ++k) {
    // Codes are matched by value; older numbers stay and unseen codes are appended.
    auto found = std::find(c.regular_codes.begin(), c.regular_codes.end(), added.regular_codes[k]);
    added_code[k] = static_cast<std::uint32_t>(found - c.regular_codes.begin());
    if (found == c.regular_codes.end()) c.regular_codes.push_back(added.regular_codes[k]);
  }
  c.review.drug_codes = older.review.drug_codes;
  c.review.yj_codes = older.review.yj_codes;
  std::vector<std::uint32_t> added_drug(added.review.drug_codes.size());
  {
    // Numbering continues from the older drugs, so older rows keep their numbers and added_drug
    // maps each added drug number to the combined one.
    ReviewDrugs review_drugs(c.review);
    for (std::size_t k = 0; k < added_drug.size(); ++k) {
      added_drug[k] = review_drugs.number(added.review.drug_codes[k], added.review.yj_codes[k]);
    }
  }
  // A non-null code marks a row of the newest dataset: its regular code and review drug are
  // remapped and its dataset set to the newest number; older rows keep these and get only episode
  // and patient renumbered.
  auto take = [&c, &added_drug](const StoredEventColumns& from, std::size_t row,
                                const std::vector<std::uint32_t>& episode, const std::vector<std::uint32_t>& patient,
                                const std::vector<std::uint32_t>* code, std::uint32_t dataset) {
    c.identity.push_back(from.identity[row]);
    c.content.push_back(from.content[row]);
    c.history_day.push_back(from.history_day[row]);
    c.dispensing_day.push_back(from.dispensing_day[row]);
    c.episode.push_back(episode[from.episode[row]]);
    c.patient.push_back(patient[from.patient[row]]);
    const std::uint32_t regular = from.regular_code[row];
    c.regular_code.push_back(code && regular != StoredEventColumns::kNone ? (*code)[regular] : regular);
    c.quality.month.push_back(from.quality.month[row]);
    c.quality.gaps.push_back(from.quality.gaps[row]);
    c.source_dataset.push_back(dataset == StoredEventColumns::kNone ? from.source_dataset[row] : dataset);
    c.source_position.push_back(from.source_position[row]);
    const std::uint32_t drug = from.review.drug[row];
    c.review.drug.push_back(code && drug != ReviewColumns::kNone ? added_drug[drug] : drug);
    c.review.quantity.push_back(from.review.quantity[row]);
  };
  // Both in key order; the newest dataset wins a key both hold.
  const auto newest_number = static_cast<std::uint32_t>(older.datasets.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < older.size() || j < added.size()) {
    if (j == added.size() || (i < older.size() && older.identity[i] < added.identity[j])) {
      take(older, i++, older_episode, older_patient, nullptr, StoredEventColumns::kNone);
      continue;
    }
    // On an equal identity the older row is skipped, so one row remains per identity and the
    // result stays ascending when both inputs are.
    if (i < older.size() && older.identity[i] == added.identity[j]) ++i;
    take(added, j++, added_episode, added_patient, &added_code, newest_number);
  }
  return c;
}

namespace {

// Written first in the bytes; bytes holding any other value read as none.
constexpr std::uint32_t kColumnsLayout = 2;

}  // namespace

std::string stored_event_columns_bytes(const StoredEventColumns& c) {
  BinaryWriter w;
  // The reader takes the columns in this same order, so both must change together, with a new
  // layout number.
  w.raw(kColumnsLayout);
  write_binary(w, c.datasets);
  write_binary(w, c.episode_keys);
  write_binary(w, c.patient_keys);
  write_binary(w, c.regular_codes);
  write_binary(w, c.identity);
  write_binary(w, c.content);
  write_binary(w, c.history_day);
  write_binary(w, c.dispensing_day);
  write_binary(w, c.episode);
  write_binary(w, c.patient);
  write_binary(w, c.regular_code);
  write_binary(w, c.quality.month);
  write_binary(w, c.quality.gaps);
  write_binary(w, c.source_dataset);
  write_binary(w, c.source_position);
  write_binary(w, c.review.drug);
  write_binary(w, c.review.quantity);
  write_binary(w, c.review.drug_codes);
  write_binary(w, c.review.yj_codes);
  return w.finish();
}

std::optional<StoredEventColumns> stored_event_columns_from_bytes(std::string_view bytes) {
  BinaryReader r(bytes);
  StoredEventColumns c;
  std::uint32_t layout = 0;
  // A wrong layout, any failed read or leftover bytes give none.
  if (!r.raw(layout) || layout != kColumnsLayout) return std::nullopt;
  if (!read_binary(r, c.datasets) || !read_binary(r, c.episode_keys) || !read_binary(r, c.patient_keys) ||
      !read_binary(r, c.regular_codes) || !read_binary(r, c.identity) || !read_binary(r, c.content) ||
      !read_binary(r, c.history_day) || !read_binary(r, c.dispensing_day) || !read_binary(r, c.episode) ||
      !read_binary(r, c.patient) || !read_binary(r, c.regular_code) || !read_binary(r, c.quality.month) ||
      !read_binary(r, c.quality.gaps) || !read_binary(r, c.source_dataset) || !read_binary(r, c.source_position) ||
      !read_binary(r, c.review.drug) || !read_binary(r, c.review.quantity) || !read_binary(r, c.review.drug_codes) ||
      !read_binary(r, c.review.yj_codes) || !r.at_end()) {
    return std::nullopt;
  }
  // Every column one row per event, every number within its list.
  const std::size_t n = c.identity.size();
  for (std::size_t size : {c.content.size(), c.history_day.size(), c.dispensing_day.size(), c.episode.size(),
                           c.patient.size(), c.regular_code.size(), c.quality.month.size(), c.quality.gaps.size(),
                           c.source_dataset.size(), c.source_position.size(), c.review.drug.size(),
                           c.review.quantity.size()}) {
    if (size != n) return std::nullopt;
  }
  // Review drug lists must pair up, as ReviewDrugs keeps them.
  if (c.review.yj_codes.size() != c.review.drug_codes.size()) return std::nullopt;
  // After these checks each row's numbers can index their lists directly.
  for (std::size_t i = 0; i < n; ++i) {
    if ((c.review.drug[i] != ReviewColumns::kNone && c.review.drug[i] >= c.review.drug_codes.size()) ||
        c.episode[i] >= c.episode_keys.size() || c.patient[i] >= c.patient_keys.size() ||
        (c.regular_code[i] != StoredEventColumns::kNone && c.regular_code[i] >= c.regular_codes.size()) ||
        c.source_dataset[i] >= c.datasets.size()) {
      return std::nullopt;
    }
  }
  return c;
}

}  // namespace tavrel
