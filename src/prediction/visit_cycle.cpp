#include "prediction/visit_cycle.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "claims/event_deduplication.hpp"
#include "claims/stored_event.hpp"
#include "prediction/stored_event_columns.hpp"

#include "prediction/visit_history.hpp"
#include "platform/dates.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

std::uint8_t bounded_window(std::int64_t difference) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(difference, 0, 30));
}

// Compares the group keys patient key + "|" + drug-set key of two visits as
// the joined texts would compare, without joining them.
int compare_group_keys(const EventKey& patient_a, std::string_view set_a, const EventKey& patient_b,
                       std::string_view set_b) {
  if (patient_a.size() == patient_b.size()) {
    // The common case (keys of one length): plain comparisons.
    if (auto c = patient_a <=> patient_b; c != 0) return c < 0 ? -1 : 1;
    const int c = set_a.compare(set_b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  EventKey::TextBuffer buffer_a;
  EventKey::TextBuffer buffer_b;
  const std::string_view pa = patient_a.text(buffer_a);
  const std::string_view pb = patient_b.text(buffer_b);
  const std::size_t na = pa.size() + 1 + set_a.size();
  const std::size_t nb = pb.size() + 1 + set_b.size();
  auto at = [](std::string_view patient, std::string_view set, std::size_t k) -> unsigned char {
    if (k < patient.size()) return static_cast<unsigned char>(patient[k]);
    if (k == patient.size()) return '|';
    return static_cast<unsigned char>(set[k - patient.size() - 1]);
  };
  for (std::size_t k = 0; k < na && k < nb; ++k) {
    const unsigned char ca = at(pa, set_a, k);
    const unsigned char cb = at(pb, set_b, k);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

}  // namespace

LearnedCyclesByEpisode::LearnedCyclesByEpisode(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const auto& [episode, cycle] : entries) insert_or_assign(episode, cycle);
}

void LearnedCyclesByEpisode::reserve(std::size_t count) {
  entries_.reserve(count);
  std::size_t slot_count = 16;
  while (slot_count < 2 * count) slot_count *= 2;
  if (slot_count > slots_.size()) grow(slot_count);
}

std::size_t LearnedCyclesByEpisode::slot_of(const EventKey& episode, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.entry == kFree || (slot.hash == hash && entries_[slot.entry].first == episode)) return at;
  }
}

void LearnedCyclesByEpisode::grow(std::size_t slot_count) {
  slots_.assign(slot_count, Slot{});
  for (std::uint32_t k = 0; k < entries_.size(); ++k) {
    const std::uint64_t hash = entries_[k].first.hash();
    slots_[slot_of(entries_[k].first, hash)] = Slot{hash, k};
  }
}

void LearnedCyclesByEpisode::insert_or_assign(const EventKey& episode, const LearnedVisitCycle& cycle) {
  if (2 * (entries_.size() + 1) > slots_.size()) grow(std::max<std::size_t>(16, 2 * slots_.size()));
  const std::uint64_t hash = episode.hash();
  Slot& slot = slots_[slot_of(episode, hash)];
  if (slot.entry != kFree) {
    entries_[slot.entry].second = cycle;
    return;
  }
  slot = Slot{hash, static_cast<std::uint32_t>(entries_.size())};
  entries_.emplace_back(episode, cycle);
}

const LearnedVisitCycle* LearnedCyclesByEpisode::find(const EventKey& episode) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(episode, episode.hash())];
  return slot.entry == kFree ? nullptr : &entries_[slot.entry].second;
}

std::int64_t median_i64(const std::vector<std::int64_t>& values) {
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

std::int64_t percentile(const std::vector<std::int64_t>& values, std::uint64_t tenths) {
  std::vector<std::int64_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::uint64_t n = sorted.size();
  const std::uint64_t position = std::min<std::uint64_t>((tenths * (n - 1) + 5) / 10, n - 1);
  return sorted[position];
}

namespace {

// What the learning takes of each episode, gathered from the dated events
// with a patient and an episode key: the episode's key, the patient key of
// its first event in the learning's order, its earliest dispensing date and
// the codes of its events in the regular drug set (as in_regular_drug_set),
// as the shared texts of the drug codes (repeats allowed). Each episode once,
// in any order.
struct LearningEpisode {
  const EventKey* episode;
  const EventKey* patient;
  Date earliest;
  std::uint32_t codes_begin;  // into `codes`
  std::uint32_t codes_end;
  // Whether the answer keeps the episode's cycle: an episode nobody looks
  // up still counts for the cycles of the others and the suggested windows.
  bool asked = true;
};

VisitCycleLearning learn_visit_cycles_of_episodes(std::span<const LearningEpisode> episodes,
                                                  std::span<const std::string* const> codes) {
  // One visit per episode with a regular drug set (kept small: the drug set
  // by its number among the distinct sets).
  struct Visit {
    EventKey patient;  // a copy, so that sorting reads no event
    std::uint32_t set;  // into `sets`, later its rank among them
    Date date;          // the earliest dispensing date of the episode
    const EventKey* episode;
    bool asked;
  };
  std::vector<Visit> visits;
  visits.reserve(episodes.size());
  // A set is found by its codes' texts in address order (the same set, the
  // same addresses); its key text is made once, for `sets`.
  std::vector<std::string> sets;
  std::unordered_map<std::string, std::uint32_t> set_ids;
  std::vector<const std::string*> members;
  std::string set_bytes;
  // The episodes' keys lie all over memory: each one's are fetched some
  // episodes ahead.
  constexpr std::size_t kAhead = 16;
  auto fetch_keys = [](const EventKey* patient, const EventKey* episode) {
    __builtin_prefetch(patient);
    __builtin_prefetch(reinterpret_cast<const char*>(episode) + sizeof(EventKey) - 1);
  };
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    if (i + kAhead < episodes.size()) fetch_keys(episodes[i + kAhead].patient, episodes[i + kAhead].episode);
    const LearningEpisode& episode = episodes[i];
    if (episode.codes_begin == episode.codes_end) continue;
    members.assign(codes.begin() + episode.codes_begin, codes.begin() + episode.codes_end);
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    set_bytes.assign(reinterpret_cast<const char*>(members.data()), members.size() * sizeof(const std::string*));
    auto [it, added] = set_ids.try_emplace(set_bytes, static_cast<std::uint32_t>(sets.size()));
    if (added) {
      // The key text: the codes ascending, joined with "|".
      std::sort(members.begin(), members.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      std::string& key = sets.emplace_back();
      for (const std::string* code : members) {
        if (!key.empty()) key += '|';
        key += *code;
      }
    }
    visits.push_back(Visit{*episode.patient, it->second, episode.earliest, episode.episode, episode.asked});
  }
  set_ids = {};

  // Groups of one patient and one drug set, in ascending order of
  // patient key + "|" + drug-set key, each group in visit order (date, then
  // episode key). With two digest patient keys (of one length) the ranks of
  // the drug sets order visits as their joined texts would.
  std::vector<std::uint32_t> by_text(sets.size());
  for (std::uint32_t k = 0; k < by_text.size(); ++k) by_text[k] = k;
  std::sort(by_text.begin(), by_text.end(), [&](std::uint32_t a, std::uint32_t b) { return sets[a] < sets[b]; });
  std::vector<std::uint32_t> rank_of(sets.size());
  for (std::uint32_t r = 0; r < by_text.size(); ++r) rank_of[by_text[r]] = r;
  std::vector<std::string_view> set_of_rank(sets.size());
  for (std::uint32_t r = 0; r < by_text.size(); ++r) set_of_rank[r] = sets[by_text[r]];
  for (auto& v : visits) v.set = rank_of[v.set];

  auto group_order = [&](const Visit& a, const Visit& b) -> int {
    if (a.patient.is_digest() && b.patient.is_digest()) {
      if (auto c = a.patient <=> b.patient; c != 0) return c < 0 ? -1 : 1;
      return a.set < b.set ? -1 : (a.set > b.set ? 1 : 0);
    }
    return compare_group_keys(a.patient, set_of_rank[a.set], b.patient, set_of_rank[b.set]);
  };
  std::sort(visits.begin(), visits.end(), [&](const Visit& a, const Visit& b) {
    if (const int by_group = group_order(a, b); by_group != 0) return by_group < 0;
    return visit_before(a.date, *a.episode, b.date, *b.episode);
  });

  VisitCycleLearning learning;
  std::size_t asked = 0;
  for (const auto& v : visits) asked += v.asked ? 1 : 0;
  learning.cycles_by_episode.reserve(asked);
  std::vector<const Visit*> kept;
  VisitIntervals gaps;
  for (std::size_t i = 0; i < visits.size();) {
    std::size_t j = i + 1;
    while (j < visits.size() && group_order(visits[j], visits[i]) == 0) ++j;
    kept.clear();
    gaps.clear();
    for (std::size_t k = i; k < j; ++k) {
      if (k + kAhead < visits.size()) fetch_keys(&visits[k + kAhead].patient, visits[k + kAhead].episode);
      if (gaps.take(visits[k].date)) kept.push_back(&visits[k]);
    }
    const std::vector<std::int64_t>& intervals = gaps.intervals();
    i = j;
    if (kept.size() < 3 || intervals.size() < 2) continue;

    const std::int64_t median = median_i64(intervals);
    const LearnedVisitCycle cycle{median, bounded_window(median - percentile(intervals, 1)),
                                  bounded_window(percentile(intervals, 9) - median)};
    for (const Visit* visit : kept) {
      if (visit->asked) learning.cycles_by_episode.insert_or_assign(*visit->episode, cycle);
    }
    learning.suggested_early_window_days =
        std::max(learning.suggested_early_window_days.value_or(0), cycle.early_window_days);
    learning.suggested_late_window_days =
        std::max(learning.suggested_late_window_days.value_or(0), cycle.late_window_days);
  }
  return learning;
}

}  // namespace

VisitCycleLearning learn_visit_cycles(const StoredEventColumns& c, const std::vector<InventoryEvent>& fresh,
                                      const std::vector<bool>* asked) {
  // The fresh events that stay, each with its key (the identity key, else
  // the joined one), and the stored rows they replace.
  std::vector<std::size_t> all(fresh.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::vector<std::size_t> staying = deduplicated_positions(fresh, all);
  std::vector<EventKey> joined;
  joined.reserve(staying.size());
  std::vector<const EventKey*> fresh_key(staying.size());
  std::vector<bool> replaced(c.size(), false);
  for (std::size_t k = 0; k < staying.size(); ++k) {
    const InventoryEvent& e = fresh[staying[k]];
    if (e.identity_key) {
      fresh_key[k] = &*e.identity_key;
    } else {
      fresh_key[k] = &joined.emplace_back(fallback_event_identity(e));
    }
    auto found = std::lower_bound(c.identity.begin(), c.identity.end(), *fresh_key[k]);
    if (found != c.identity.end() && *found == *fresh_key[k]) replaced[found - c.identity.begin()] = true;
  }

  // Which keys are empty, by number: a row then reads a flag, not its key.
  auto empty_keys = [](const std::vector<EventKey>& keys) {
    std::vector<bool> empty(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) empty[k] = keys[k].empty();
    return empty;
  };
  const std::vector<bool> empty_patient = empty_keys(c.patient_keys);
  const std::vector<bool> empty_episode = empty_keys(c.episode_keys);

  // Per episode (the stored ones by number, fresh ones after them): the
  // first event in the learning's order (the least key), the earliest date
  // and the regular drugs' codes. A stored episode's first event is its
  // first counted row, unless a fresh event comes before it; only those few
  // are held apart. The codes go straight into one list by episode: counted
  // in one pass over the rows, placed in a second.
  const std::size_t stored_episodes = c.episode_keys.size();
  constexpr auto kNoRow = std::numeric_limits<std::uint32_t>::max();
  const auto counted_row = [&](std::size_t row) {
    return !replaced[row] && c.dispensing_day[row] != StoredEventColumns::kNoDay && !empty_patient[c.patient[row]] &&
           !empty_episode[c.episode[row]];
  };
  std::vector<std::uint32_t> first_row(stored_episodes, kNoRow);
  std::vector<std::int32_t> earliest(stored_episodes, std::numeric_limits<std::int32_t>::max());
  std::vector<std::uint32_t> begin(stored_episodes + 1, 0);
  for (std::size_t row = 0; row < c.size(); ++row) {
    if (!counted_row(row)) continue;
    const std::uint32_t ep = c.episode[row];
    // Rows come in key order: the first one seen is the first.
    if (first_row[ep] == kNoRow) first_row[ep] = static_cast<std::uint32_t>(row);
    earliest[ep] = std::min(earliest[ep], c.dispensing_day[row]);
    if (c.regular_code[row] != StoredEventColumns::kNone) ++begin[ep + 1];
  }
  struct FirstEvent {
    const EventKey* key = nullptr;
    const EventKey* patient = nullptr;
    const EventKey* episode = nullptr;
  };
  // A stored episode's first event as its rows give it.
  auto stored_first = [&](std::size_t ep) {
    const std::uint32_t row = first_row[ep];
    if (row == kNoRow) return FirstEvent{};
    return FirstEvent{&c.identity[row], &c.patient_keys[c.patient[row]], &c.episode_keys[ep]};
  };
  std::unordered_map<std::uint32_t, FirstEvent> stored_first_fresh;  // stored episodes a fresh event comes first in
  std::vector<FirstEvent> fresh_first;                                 // the fresh episodes', from stored_episodes on
  std::vector<bool> asked_episode;
  if (asked) {
    asked_episode = *asked;
    asked_episode.resize(stored_episodes, false);
  }
  // A fresh event's stored episode, by key: looked up once per run of
  // events of one episode, as they mostly come.
  auto stored_episode = [&c, previous = static_cast<const EventKey*>(nullptr),
                         found = std::size_t{0}](const EventKey& key) mutable {
    if (previous == nullptr || !(*previous == key)) {
      found = static_cast<std::size_t>(std::lower_bound(c.episode_keys.begin(), c.episode_keys.end(), key) -
                                       c.episode_keys.begin());
      if (found != c.episode_keys.size() && !(c.episode_keys[found] == key)) found = c.episode_keys.size();
      previous = &key;
    }
    return found;
  };
  if (asked) {
    // Every fresh event may be looked up, whether it counts or not.
    for (const auto& e : fresh) {
      const std::size_t ep = stored_episode(e.episode_key);
      if (ep != stored_episodes) asked_episode[ep] = true;
    }
  }
  std::unordered_map<EventKey, std::uint32_t, EventKeyHash> fresh_episodes;
  std::vector<std::pair<std::uint32_t, const std::string*>> fresh_codes;
  for (std::size_t k = 0; k < staying.size(); ++k) {
    const InventoryEvent& e = fresh[staying[k]];
    if (!e.dispensing_date || e.patient_key.empty() || e.episode_key.empty()) continue;
    std::uint32_t ep = 0;
    FirstEvent* first = nullptr;
    if (const std::size_t stored = stored_episode(e.episode_key); stored != stored_episodes) {
      ep = static_cast<std::uint32_t>(stored);
      auto [it, added] = stored_first_fresh.try_emplace(ep);
      if (added) it->second = stored_first(ep);
      first = &it->second;
    } else {
      auto [it, added] =
          fresh_episodes.try_emplace(e.episode_key, static_cast<std::uint32_t>(stored_episodes + fresh_first.size()));
      if (added) {
        fresh_first.push_back({nullptr, nullptr, &e.episode_key});
        earliest.push_back(std::numeric_limits<std::int32_t>::max());
      }
      ep = it->second;
      first = &fresh_first[ep - stored_episodes];
    }
    if (first->key == nullptr || *fresh_key[k] < *first->key) {
      first->key = fresh_key[k];
      first->patient = &e.patient_key;
      if (first->episode == nullptr) first->episode = &e.episode_key;
    }
    earliest[ep] = std::min(earliest[ep], stored_day_number(e.dispensing_date));
    if (in_regular_drug_set(e)) fresh_codes.emplace_back(ep, &e.drug_code.str());
  }

  // The codes by episode, in one list: each episode's rows' codes in row
  // order, then its fresh events'.
  const std::size_t episode_count = stored_episodes + fresh_first.size();
  begin.resize(episode_count + 1, 0);
  for (const auto& [ep, code] : fresh_codes) ++begin[ep + 1];
  for (std::size_t ep = 0; ep < episode_count; ++ep) begin[ep + 1] += begin[ep];
  std::vector<const std::string*> by_episode(begin.back());
  {
    std::vector<std::uint32_t> next(begin.begin(), begin.end() - 1);
    for (std::size_t row = 0; row < c.size(); ++row) {
      if (c.regular_code[row] == StoredEventColumns::kNone || !counted_row(row)) continue;
      by_episode[next[c.episode[row]]++] = &c.regular_codes[c.regular_code[row]].str();
    }
    for (const auto& [ep, code] : fresh_codes) by_episode[next[ep]++] = code;
  }
  fresh_codes = {};
  std::vector<LearningEpisode> episodes;
  episodes.reserve(episode_count);
  for (std::size_t ep = 0; ep < episode_count; ++ep) {
    FirstEvent first;
    if (ep >= stored_episodes) {
      first = fresh_first[ep - stored_episodes];
    } else if (auto it = stored_first_fresh.find(static_cast<std::uint32_t>(ep)); it != stored_first_fresh.end()) {
      first = it->second;
    } else {
      first = stored_first(ep);
    }
    if (first.key == nullptr) continue;
    episodes.push_back(LearningEpisode{first.episode, first.patient,
                                       Date{std::chrono::sys_days{std::chrono::days{earliest[ep]}}}, begin[ep],
                                       begin[ep + 1], !asked || ep >= stored_episodes || asked_episode[ep]});
  }
  first_row = {};
  earliest = {};
  return learn_visit_cycles_of_episodes(episodes, by_episode);
}

}  // namespace tavrel
