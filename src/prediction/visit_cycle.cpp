#include "prediction/visit_cycle.hpp"

#include <algorithm>
#include <unordered_map>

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

VisitCycleLearning learn_visit_cycles(const std::vector<InventoryEvent>& events) {
  std::vector<const InventoryEvent*> pointers;
  pointers.reserve(events.size());
  for (const auto& e : events) pointers.push_back(&e);
  return learn_visit_cycles(pointers);
}

VisitCycleLearning learn_visit_cycles(std::span<const InventoryEvent* const> events) {
  std::vector<std::uint32_t> arrival(events.size());
  for (std::uint32_t i = 0; i < arrival.size(); ++i) arrival[i] = i;
  return learn_visit_cycles(events, arrival);
}

VisitCycleLearning learn_visit_cycles(std::span<const InventoryEvent* const> events,
                                      std::span<const std::uint32_t> arrival) {
  // Episodes: the usable events grouped by episode key. The events of one
  // episode nearly always lie next to each other, so they are first taken
  // in runs, in the order given, while each event is at hand: a run keeps
  // its first event in the learning's order, its earliest date and where its
  // regular drugs lie in `codes`. The runs are then ordered by episode key
  // (each key's runs in the learning's order) and the runs of one key make
  // its episode, whose first event is that of its first run.
  struct Run {
    std::uint64_t prefix;  // of the episode key: it settles almost every comparison
    std::uint32_t arrival;  // the first event's place in the learning's order
    std::uint32_t codes_begin;
    std::uint32_t codes_end;
    Date earliest;
    const InventoryEvent* first;  // the run's first event: its episode and patient keys
  };
  std::vector<Run> runs;
  runs.reserve(events.size());
  // The regular drugs (in_regular_drug_set) of each run, by their shared
  // code text: equal codes are one and the same text.
  std::vector<const std::string*> codes;
  codes.reserve(events.size());
  const InventoryEvent* previous = nullptr;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const InventoryEvent* e = events[i];
    if (!e->dispensing_date || e->patient_key.empty() || e->episode_key.empty()) continue;
    if (previous == nullptr || e->episode_key != previous->episode_key) {
      const auto at = static_cast<std::uint32_t>(codes.size());
      runs.push_back(Run{e->episode_key.prefix(), arrival[i], at, at, *e->dispensing_date, e});
    }
    Run& run = runs.back();
    if (arrival[i] < run.arrival) {
      run.arrival = arrival[i];
      run.first = e;
    }
    run.earliest = std::min(run.earliest, *e->dispensing_date);
    if (in_regular_drug_set(*e)) {
      codes.push_back(&e->drug_code.str());
      run.codes_end = static_cast<std::uint32_t>(codes.size());
    }
    previous = e;
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (auto c = a.first->episode_key <=> b.first->episode_key; c != 0) return c < 0;
    return a.arrival < b.arrival;
  });

  // One episode per key: the runs of one key together.
  std::vector<LearningEpisode> episodes;
  episodes.reserve(runs.size());
  std::vector<const std::string*> episode_codes;
  episode_codes.reserve(codes.size());
  for (std::size_t i = 0; i < runs.size();) {
    std::size_t j = i + 1;
    Date earliest = runs[i].earliest;
    while (j < runs.size() && runs[j].prefix == runs[i].prefix &&
           runs[j].first->episode_key == runs[i].first->episode_key) {
      earliest = std::min(earliest, runs[j].earliest);
      ++j;
    }
    const auto at = static_cast<std::uint32_t>(episode_codes.size());
    for (std::size_t k = i; k < j; ++k) {
      episode_codes.insert(episode_codes.end(), codes.begin() + runs[k].codes_begin, codes.begin() + runs[k].codes_end);
    }
    episodes.push_back(LearningEpisode{&runs[i].first->episode_key, &runs[i].first->patient_key, earliest, at,
                                       static_cast<std::uint32_t>(episode_codes.size())});
    i = j;
  }
  codes = {};
  return learn_visit_cycles_of_episodes(episodes, episode_codes);
}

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

}  // namespace tavrel
