/*
 * Reduces a saved dataset to the values the dead-stock candidates use and caches them as a compact
 * binary entry in a store index, keyed by the dataset file and its identity. dead_stock_values
 * gathers each distinct drug, dispensing date and receipt month once and points every event at
 * them by position. dead_stock_entry and dead_stock_values_of_entry write and read that entry
 * field for field in the same order. read_dead_stock_values tries the entry first and falls back
 * to reading the dataset in full, recording a new entry afterwards.
 */
#include "claims/dead_stock_values.hpp"

#include <unordered_map>
#include <utility>

#include "platform/binary_forms.hpp"
#include "platform/binary_records.hpp"
#include "platform/dates.hpp"
#include "platform/store_index.hpp"
#include "claims/dataset_storage.hpp"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kValuesIndex = "dead-stock-values";
constexpr std::uint32_t kValuesIndexVersion = 2;
constexpr std::string_view kValuesFacet = "dead-stock";

// A fresh StoreIndex is built on each call, always with the same name, version and facet.
StoreIndex values_index(const fs::path& dataset_folder) {
  return StoreIndex(dataset_folder, kValuesIndex, kValuesIndexVersion, kValuesFacet);
}

// Each distinct value once, in the order first met; the position of a value.
template <class T>
class ValueTable {
 public:
  explicit ValueTable(std::vector<T>& values) : values_(values) {}
  template <class Make>
  std::uint32_t position(std::string key, Make&& make) {
    // The position offered is the table's current size, which is where make() pushes, so a new
    // key's position is its value's index; make runs only for a new key. For example, keys "-",
    // "tA", "-" give 0, 1, 0 with two values stored.
    auto [at, added] = positions_.try_emplace(std::move(key), static_cast<std::uint32_t>(values_.size()));
    if (added) values_.push_back(make());
    return at->second;
  }

 private:
  std::vector<T>& values_;
  std::unordered_map<std::string, std::uint32_t> positions_;
};

template <class T>
bool read_optional_text(BinaryReader& r, std::optional<T>& value) {
  std::uint8_t present = 0;
  // Only 0 or 1 is accepted as the presence byte; anything else fails the reader.
  if (!r.raw(present) || present > 1) return r.fail();
  // Reset first so an absent value never keeps what the optional held before.
  value.reset();
  if (present == 0) return true;
  std::string_view text;
  if (!r.shared_text(text)) return false;
  value.emplace(text);
  return true;
}

template <class T>
void write_optional_text(BinaryWriter& w, const std::optional<T>& value) {
  w.raw(static_cast<std::uint8_t>(value ? 1 : 0));
  if (value) w.shared_text(std::string_view(*value));
}

}  // namespace

// Every part ends in a NUL, so code "A" with name "BC" keys differently from code "AB" with name
// "C"; the yj codes follow the three fixed parts.
std::string drug_values_key(const DeadStockDrug& drug) {
  std::string key;
  for (std::string_view part : {std::string_view(drug.drug_code), std::string_view(drug.drug_name), std::string_view(drug.unit)}) {
    key += part;
    key += '\0';
  }
  for (const std::string& yj : drug.yj_codes) {
    key += yj;
    key += '\0';
  }
  return key;
}

DatasetDeadStockValues dead_stock_values(ReceiptDataset&& dataset) {
  DatasetDeadStockValues out;
  out.id = std::move(dataset.id);
  out.generated_at = std::move(dataset.generated_at);
  ValueTable drugs(out.drugs);
  ValueTable dates(out.dispensing_dates);
  ValueTable months(out.receipt_months);
  out.events.reserve(dataset.inventory_events.size());
  for (StoredInventoryEvent& e : dataset.inventory_events) {
    // A dedup key is kept only for an event with no identity key, paired with that event's
    // position, which is the events' size before it is added.
    if (e.event_identity_key.empty()) {
      out.dedup_keys.emplace_back(static_cast<std::uint32_t>(out.events.size()), e.event_dedup_key.str());
    }
    auto& kept = out.events.emplace_back();
    kept.identity = std::move(e.event_identity_key);
    std::optional<std::string> date;
    if (e.dispensing_date) date = format_date(*e.dispensing_date);
    // Table keys: "t" and the text, or "-" for none.
    kept.dispensing_date = dates.position(date ? "t" + *date : "-", [&] { return date; });
    // With the "t" prefix an empty text keys as "t" and stays apart from an absent value "-"; the
    // month is copied only when its key is new.
    kept.receipt_month = months.position(e.receipt_month ? "t" + e.receipt_month->str() : "-", [&] { return e.receipt_month; });
    DeadStockDrug drug{std::move(e.drug_code), std::move(e.drug_name), std::move(e.unit), std::move(e.yj_codes)};
    // The key is taken before the lambda runs, and the drug is moved into the table only when that
    // key is new.
    kept.drug = drugs.position(drug_values_key(drug), [&] { return std::move(drug); });
    kept.dispensed_quantity = e.dispensed_quantity;
    kept.days_supply = e.days_supply;
  }
  return out;
}

// Field order here must match dead_stock_values_of_entry exactly: id, generated time, then counted
// lists of drugs, dates, months, events and dedup keys.
std::string dead_stock_entry(const DatasetDeadStockValues& values) {
  BinaryWriter w;
  w.text(values.id);
  w.text(values.generated_at);
  w.raw(static_cast<std::uint64_t>(values.drugs.size()));
  for (const DeadStockDrug& drug : values.drugs) {
    w.shared_text(drug.drug_code.str());
    w.shared_text(drug.drug_name.str());
    w.shared_text(drug.unit.str());
    write_binary(w, drug.yj_codes);
  }
  w.raw(static_cast<std::uint64_t>(values.dispensing_dates.size()));
  for (const auto& date : values.dispensing_dates) write_optional_text(w, date);
  w.raw(static_cast<std::uint64_t>(values.receipt_months.size()));
  for (const auto& month : values.receipt_months) write_optional_text(w, month);
  w.raw(static_cast<std::uint64_t>(values.events.size()));
  for (const auto& e : values.events) {
    write_binary(w, e.identity);
    w.raw(e.dispensing_date);
    w.raw(e.receipt_month);
    w.raw(e.drug);
    write_binary(w, e.dispensed_quantity);
    write_binary(w, e.days_supply);
  }
  w.raw(static_cast<std::uint64_t>(values.dedup_keys.size()));
  for (const auto& [position, key] : values.dedup_keys) {
    w.raw(position);
    w.text(key);
  }
  return w.finish();
}

std::optional<DatasetDeadStockValues> dead_stock_values_of_entry(std::string_view entry) {
  BinaryReader r(entry);
  DatasetDeadStockValues out;
  std::uint64_t count = 0;
  // Each count goes through plausible_count before it sizes a list; any failure yields nullopt,
  // which the caller treats as no entry.
  if (!r.text(out.id) || !r.text(out.generated_at) || !r.raw(count) || !r.plausible_count(count)) return std::nullopt;
  out.drugs.resize(count);
  for (DeadStockDrug& drug : out.drugs) {
    if (!read_binary(r, drug.drug_code) || !read_binary(r, drug.drug_name) || !read_binary(r, drug.unit) ||
        !read_binary(r, drug.yj_codes)) {
      return std::nullopt;
    }
  }
  if (!r.raw(count) || !r.plausible_count(count)) return std::nullopt;
  out.dispensing_dates.resize(count);
  for (auto& date : out.dispensing_dates) {
    if (!read_optional_text(r, date)) return std::nullopt;
  }
  if (!r.raw(count) || !r.plausible_count(count)) return std::nullopt;
  out.receipt_months.resize(count);
  for (auto& month : out.receipt_months) {
    if (!read_optional_text(r, month)) return std::nullopt;
  }
  if (!r.raw(count) || !r.plausible_count(count)) return std::nullopt;
  out.events.resize(count);
  for (auto& e : out.events) {
    if (!read_binary(r, e.identity)) return std::nullopt;
    if (!r.raw(e.dispensing_date) || !r.raw(e.receipt_month) || !r.raw(e.drug) ||
        !read_binary(r, e.dispensed_quantity) || !read_binary(r, e.days_supply)) {
      return std::nullopt;
    }
    // Positions outside the tables would be read past their ends.
    if (e.dispensing_date >= out.dispensing_dates.size() || e.receipt_month >= out.receipt_months.size() ||
        e.drug >= out.drugs.size()) {
      return std::nullopt;
    }
  }
  if (!r.raw(count) || !r.plausible_count(count)) return std::nullopt;
  out.dedup_keys.resize(count);
  for (auto& [position, key] : out.dedup_keys) {
    // A dedup key must name an existing event.
    if (!r.raw(position) || position >= out.events.size() || !r.text(key)) return std::nullopt;
  }
  // Bytes left after the last list reject the whole entry.
  if (!r.at_end()) return std::nullopt;
  return out;
}

Result<DatasetDeadStockValues> read_dead_stock_values(const std::string& id) {
  // A folder or an id that names no file is the full reading's to answer.
  std::optional<fs::path> file;
  // The file's identity is taken before any reading, so a recorded entry is tied to the file as it
  // was then.
  std::optional<FileIdentity> before;
  if (auto dir = receipt_dataset_dir()) {
    if (auto path = dataset_path(*dir, id)) {
      file = std::move(*path);
      before = stored_file_identity(*file);
    }
  }
  // Without an identity the index is skipped, and the full reading below reports any error for the
  // folder or id.
  if (before) {
    if (auto entry = values_index(file->parent_path()).find(*file, *before)) {
      if (auto values = dead_stock_values_of_entry(*entry)) return std::move(*values);
    }
  }
  auto dataset = TRY(get_receipt_dataset(id));
  DatasetDeadStockValues values = dead_stock_values(std::move(dataset));
  // Kept only when the file read is the file the identity was taken of.
  if (before && stored_file_identity(*file) == before) {
    values_index(file->parent_path()).record(*file, *before, dead_stock_entry(values));
  }
  return values;
}

// The index is opened on the given folder only to prune it.
void prune_dead_stock_values(const fs::path& dataset_folder) { values_index(dataset_folder).prune(); }

}  // namespace tavrel
