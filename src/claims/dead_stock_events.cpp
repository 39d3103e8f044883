#include "claims/dead_stock_events.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/event_key.hpp"
#include "platform/executor.hpp"
#include "claims/dataset_storage.hpp"

namespace tavrel {

namespace {

template <class Value>
void write_column(JsonWriter& w, std::string_view key, const DeadStockDataset& dataset, Value&& value) {
  w.key(key);
  w.begin_array();
  for (const auto& e : dataset.values.events) write_json(w, value(e));
  w.end_array();
}

}  // namespace

void write_json(JsonWriter& w, const DeadStockEvents& events) {
  const bool was_ascii_only = w.ascii_only();
  w.set_ascii_only(true);
  w.begin_object();
  w.key("drugs");
  w.begin_array();
  for (const DeadStockDrug& drug : events.drugs) {
    w.begin_object();
    write_field(w, "drugCode", drug.drug_code);
    write_field(w, "drugName", drug.drug_name);
    write_field(w, "unit", drug.unit);
    write_field(w, "yjCodes", drug.yj_codes);
    w.end_object();
  }
  w.end_array();
  write_field(w, "dispensingDates", events.dispensing_dates);
  write_field(w, "receiptMonths", events.receipt_months);
  w.key("datasets");
  w.begin_array();
  for (const DeadStockDataset& dataset : events.datasets) {
    const auto& e = dataset.values.events;
    w.begin_object();
    write_field(w, "id", dataset.values.id);
    write_field(w, "generatedAt", dataset.values.generated_at);
    w.key("eventIdentityKey");
    w.begin_array();
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i].identity.is_digest()) {
        w.number(static_cast<std::uint64_t>(dataset.digest_number[i]));
      } else {
        w.string(e[i].identity.str());
      }
    }
    w.end_array();
    w.key("eventDedupKey");
    w.begin_array();
    for (const auto& [position, key] : dataset.values.dedup_keys) {
      w.begin_array();
      w.number(static_cast<std::uint64_t>(position));
      w.string(key);
      w.end_array();
    }
    w.end_array();
    const auto answer_position = [](const std::vector<std::uint32_t>& at, std::uint32_t local) {
      return static_cast<std::uint64_t>(at[local]);
    };
    write_column(w, "dispensingDate", dataset, [&](const auto& x) { return answer_position(dataset.date_at, x.dispensing_date); });
    write_column(w, "receiptMonth", dataset, [&](const auto& x) { return answer_position(dataset.month_at, x.receipt_month); });
    write_column(w, "drug", dataset, [&](const auto& x) { return answer_position(dataset.drug_at, x.drug); });
    write_column(w, "dispensedQuantity", dataset, [](const auto& x) { return x.dispensed_quantity; });
    write_column(w, "daysSupply", dataset, [](const auto& x) { return x.days_supply; });
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.set_ascii_only(was_ascii_only);
}

namespace {

// The answer's position of each distinct value, in the order first met.
template <class T>
class AnswerTable {
 public:
  explicit AnswerTable(std::vector<T>& values) : values_(values) {}
  // The answer's positions of one dataset's table, added where new.
  std::vector<std::uint32_t> positions(std::vector<T>&& local, auto&& key_of) {
    std::vector<std::uint32_t> out;
    out.reserve(local.size());
    for (T& value : local) {
      auto [at, added] = positions_.try_emplace(key_of(value), static_cast<std::uint32_t>(values_.size()));
      if (added) values_.push_back(std::move(value));
      out.push_back(at->second);
    }
    return out;
  }

 private:
  std::vector<T>& values_;
  std::unordered_map<std::string, std::uint32_t> positions_;
};

// The number of each digest, in the order first met: an open-addressed
// table of places among the digests met. A year holds some 150,000 digests,
// which a table of nodes, one allocation each, takes several times longer
// to number.
class DigestNumbers {
 public:
  explicit DigestNumbers(std::size_t at_most)
      : slots_(std::bit_ceil(std::max<std::size_t>(2 * at_most, 16)), kEmpty) {
    digests_.reserve(at_most);
  }
  // `digest` is one of at most `at_most` digests numbered.
  std::uint32_t number(const EventKey& digest) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = digest.hash() & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = slots_[at];
      if (slot == kEmpty) {
        slot = static_cast<std::uint32_t>(digests_.size());
        digests_.push_back(digest);
        return slot;
      }
      if (digests_[slot] == digest) return slot;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<std::uint32_t> slots_;
  std::vector<EventKey> digests_;
};

// Table keys: "t" and the text, or "-" for none.
template <class T>
std::string optional_text_key(const std::optional<T>& value) {
  if (!value) return "-";
  std::string key = "t";
  key += std::string_view(*value);
  return key;
}

}  // namespace

Result<DeadStockEvents> get_dead_stock_events(std::vector<std::string> dataset_ids) {
  // Read side by side; the first in the order asked for that fails is the answer.
  auto reads =
      TRY(each_in_order(dataset_ids.size(), [&](std::size_t i) { return read_dead_stock_values(dataset_ids[i]); }));

  // A dataset's tables list each value in the order its events first name
  // it, so taking them in table order numbers the answer's values in the
  // order the events first name them across the datasets.
  std::size_t event_count = 0;
  for (const auto& read : reads) event_count += read.events.size();
  DeadStockEvents answer;
  DigestNumbers digest_numbers(event_count);
  AnswerTable drugs(answer.drugs);
  AnswerTable dates(answer.dispensing_dates);
  AnswerTable months(answer.receipt_months);
  for (auto& read : reads) {
    DeadStockDataset& out = answer.datasets.emplace_back();
    out.values = std::move(read);
    out.drug_at = drugs.positions(std::move(out.values.drugs), drug_values_key);
    out.date_at = dates.positions(std::move(out.values.dispensing_dates), optional_text_key<std::string>);
    out.month_at = months.positions(std::move(out.values.receipt_months), optional_text_key<SharedText>);
    out.values.drugs.clear();
    out.values.dispensing_dates.clear();
    out.values.receipt_months.clear();
    out.digest_number.resize(out.values.events.size());
    for (std::size_t i = 0; i < out.values.events.size(); ++i) {
      const EventKey& identity = out.values.events[i].identity;
      if (identity.is_digest()) out.digest_number[i] = digest_numbers.number(identity);
    }
  }
  // Entries of deleted datasets go with them: a few names to look at.
  if (auto dir = receipt_dataset_dir()) prune_dead_stock_values(*dir);
  return answer;
}

}  // namespace tavrel
