/*
 * Builds the compact dead-stock answer. It reads the requested datasets on parallel threads, then
 * goes through them in request order. There it swaps each event's drug, dispensing date and
 * receipt month for positions in shared tables of distinct values, and each digest identity for a
 * small number. write_json then emits the answer column by column in ASCII.
 */
#include "receipt/dead_stock_events.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "inventory_prediction/event_key.hpp"
#include "platform/dates.hpp"
#include "receipt/dataset_storage.hpp"

namespace tavrel {

namespace {

// The drug values of an event as one text, for finding the same set again.
std::string drug_values_key(const StoredInventoryEvent& e) {
  // Each part is followed by a NUL byte, so ("ab","c") and ("a","bc") give different keys.
  std::string key;
  for (std::string_view part : {std::string_view(e.drug_code), std::string_view(e.drug_name), std::string_view(e.unit)}) {
    key += part;
    key += '\0';
  }
  for (const std::string& yj : e.yj_codes) {
    key += yj;
    key += '\0';
  }
  return key;
}

// Each distinct value once, in the order first met; the position of a value.
template <class T>
class ValueTable {
 public:
  // Holds a reference to the output vector. It must not outlive that vector, and values are
  // appended only through position so the stored positions stay right.
  explicit ValueTable(std::vector<T>& values) : values_(values) {}
  template <class Make>
  std::size_t position(const std::string& key, Make&& make) {
    // A new key is recorded at the current size, and make runs only then. With "-", "tX", "-",
    // positions come out 0, 1, 0.
    auto [at, added] = positions_.try_emplace(key, values_.size());
    if (added) values_.push_back(make());
    return at->second;
  }

 private:
  std::vector<T>& values_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// Writes one array entry per event, in stored order.
template <class Event, class Value>
void write_column(JsonWriter& w, std::string_view key, const std::vector<Event>& events, Value&& value) {
  w.key(key);
  w.begin_array();
  for (const Event& e : events) write_json(w, value(e));
  w.end_array();
}

}  // namespace

void write_json(JsonWriter& w, const DeadStockEvents& events) {
  // The writer's earlier ASCII setting is restored at the end, so output written around this is
  // unaffected.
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
    const std::vector<DeadStockEvent>& e = dataset.events;
    w.begin_object();
    write_field(w, "id", dataset.id);
    write_field(w, "generatedAt", dataset.generated_at);
    w.key("eventIdentityKey");
    w.begin_array();
    for (const DeadStockEvent& event : e) {
      // Digest numbers are written as JSON numbers, other identities as strings.
      if (const auto* number = std::get_if<std::uint64_t>(&event.identity)) {
        w.number(*number);
      } else {
        w.string(std::get<std::string>(event.identity));
      }
    }
    w.end_array();
    w.key("eventDedupKey");
    w.begin_array();
    // Only events with a dedup key appear, each with its index: keys on events 0 and 2 give
    // [[0,k0],[2,k2]].
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (!e[i].dedup_key) continue;
      w.begin_array();
      w.number(static_cast<std::uint64_t>(i));
      w.string(*e[i].dedup_key);
      w.end_array();
    }
    w.end_array();
    const auto position = [](std::size_t p) { return static_cast<std::uint64_t>(p); };
    write_column(w, "dispensingDate", e, [&](const DeadStockEvent& x) { return position(x.dispensing_date); });
    write_column(w, "receiptMonth", e, [&](const DeadStockEvent& x) { return position(x.receipt_month); });
    write_column(w, "drug", e, [&](const DeadStockEvent& x) { return position(x.drug); });
    write_column(w, "dispensedQuantity", e, [](const DeadStockEvent& x) { return x.dispensed_quantity; });
    write_column(w, "daysSupply", e, [](const DeadStockEvent& x) { return x.days_supply; });
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.set_ascii_only(was_ascii_only);
}

namespace {

// Up to this many datasets are read at once (a year is twelve or so).
constexpr std::size_t kDatasetReaders = 8;

// What the answer takes of one dataset, before digests are numbered and
// values put in their lists, which follow the order asked for.
struct ReadEvent {
  EventKey identity;
  std::optional<std::string> dedup_key;
  std::optional<std::string> dispensing_date;
  std::optional<SharedText> receipt_month;
  std::string drug_key;
  DeadStockDrug drug;
  std::optional<double> dispensed_quantity;
  std::optional<std::int64_t> days_supply;
};

struct ReadDataset {
  std::string id;
  std::string generated_at;
  std::vector<ReadEvent> events;
};

// Goes through get_receipt_dataset, so each id is checked and the folder resolved as for a single
// read.
CommandResult<ReadDataset> read_dataset_values(std::string id) {
  auto dataset = get_receipt_dataset(std::move(id));
  if (!dataset) return std::unexpected(dataset.error());
  ReadDataset out{std::move(dataset->id), std::move(dataset->generated_at), {}};
  out.events.reserve(dataset->inventory_events.size());
  for (StoredInventoryEvent& e : dataset->inventory_events) {
    ReadEvent& kept = out.events.emplace_back();
    // Tested before the identity key is moved out on the next line; the dedup key is kept only for
    // an empty identity.
    if (e.event_identity_key.empty()) kept.dedup_key = e.event_dedup_key.str();
    kept.identity = std::move(e.event_identity_key);
    if (e.dispensing_date) kept.dispensing_date = format_date(*e.dispensing_date);
    kept.receipt_month = std::move(e.receipt_month);
    // Built before the next line moves the drug fields out.
    kept.drug_key = drug_values_key(e);
    kept.drug = {std::move(e.drug_code), std::move(e.drug_name), std::move(e.unit), std::move(e.yj_codes)};
    kept.dispensed_quantity = e.dispensed_quantity;
    kept.days_supply = e.days_supply;
  }
  return out;
}

}  // namespace

CommandResult<DeadStockEvents> get_dead_stock_events(std::vector<std::string> dataset_ids) {
  // Read side by side; the first in the order asked for that fails is the answer.
  std::vector<std::optional<CommandResult<ReadDataset>>> reads(dataset_ids.size());
  {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      // Each index is claimed once, so each slot is written by exactly one thread.
      for (std::size_t i = next++; i < dataset_ids.size(); i = next++) reads[i] = read_dataset_values(dataset_ids[i]);
    };
    // Takes the smallest of 8, the hardware thread count (at least 1), and the number of ids: 12
    // ids on 4 threads give 4. With no ids, no thread starts and the answer's lists stay empty.
    const std::size_t workers = std::min<std::size_t>(
        {kDatasetReaders, std::max(1u, std::thread::hardware_concurrency()), dataset_ids.size()});
    // The jthreads join when the block closes, before any slot is read.
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
  }
  // Checked in request order, so the earliest failure in that order wins even if a later read
  // finished first.
  for (const auto& read : reads) {
    if (!*read) return std::unexpected(read->error());
  }

  DeadStockEvents answer;
  // Numbers are 0, 1, 2 and so on by first appearance across the whole answer; the same digest in
  // two datasets gets the same number.
  std::unordered_map<EventKey, std::uint64_t, EventKeyHash> digest_numbers;
  ValueTable drugs(answer.drugs);
  ValueTable dates(answer.dispensing_dates);
  ValueTable months(answer.receipt_months);
  for (auto& read : reads) {
    // Each read is moved out and freed as it is used.
    ReadDataset dataset = std::move(**read);
    read.reset();
    DeadStockDataset& out = answer.datasets.emplace_back();
    out.id = std::move(dataset.id);
    out.generated_at = std::move(dataset.generated_at);
    out.events.reserve(dataset.events.size());
    for (ReadEvent& e : dataset.events) {
      DeadStockEvent& kept = out.events.emplace_back();
      if (e.identity.is_digest()) {
        // size() is taken before insertion, so a new digest gets the next number.
        kept.identity = digest_numbers.try_emplace(e.identity, digest_numbers.size()).first->second;
      } else {
        kept.identity = e.identity.str();
      }
      kept.dedup_key = std::move(e.dedup_key);
      // Table keys: "t" and the text, or "-" for none.
      kept.dispensing_date =
          dates.position(e.dispensing_date ? "t" + *e.dispensing_date : "-", [&] { return e.dispensing_date; });
      kept.receipt_month =
          months.position(e.receipt_month ? "t" + e.receipt_month->str() : "-", [&] { return e.receipt_month; });
      // The drug moves into the table only the first time its key is seen; later events' copies
      // are left unused.
      kept.drug = drugs.position(e.drug_key, [&] { return std::move(e.drug); });
      kept.dispensed_quantity = e.dispensed_quantity;
      kept.days_supply = e.days_supply;
    }
  }
  return answer;
}

}  // namespace tavrel
