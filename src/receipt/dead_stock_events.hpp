// The events of saved claims datasets as the weekly cockpit's dead-stock
// candidates read them. Read in full, a year of datasets is some 150 MB of
// JSON for the page to take in, patient and episode keys included; this
// answer carries only the values the candidates use, in a few MB of ASCII
// laid out as lists of numbers, which a page's script engine reads many
// times faster than the same values as records, or as UTF-8 with Japanese
// in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/errors.hpp"
#include "inventory_prediction/shared_text.hpp"

namespace tavrel {

// A drug code, drug name, unit and YJ codes as events carry them.
struct DeadStockDrug {
  SharedText drug_code;
  SharedText drug_name;
  SharedText unit;
  std::vector<std::string> yj_codes;
};

// One event's values. The candidates tell events apart by their identity
// key, or, where it is empty, by the dataset's id, the dedup key and some of
// these values: a digest key is kept as a number (the same digest, the same
// number within one answer), any other key as its text, and the dedup key
// only where the identity key is empty.
struct DeadStockEvent {
  std::variant<std::uint64_t, std::string> identity;
  std::optional<std::string> dedup_key;
  std::size_t dispensing_date = 0;  // position in DeadStockEvents::dispensing_dates
  std::size_t receipt_month = 0;    // position in DeadStockEvents::receipt_months
  std::size_t drug = 0;             // position in DeadStockEvents::drugs
  std::optional<double> dispensed_quantity;
  std::optional<std::int64_t> days_supply;
};

struct DeadStockDataset {
  std::string id;
  std::string generated_at;
  std::vector<DeadStockEvent> events;
};

// Written, in ASCII only (every other character as a \u escape), as
//   {"drugs": [{"drugCode", "drugName", "unit", "yjCodes"}, ...],
//    "dispensingDates": [...], "receiptMonths": [...],
//    "datasets": [{"id", "generatedAt", "eventIdentityKey": [...],
//      "eventDedupKey": [[position, key], ...], "dispensingDate": [...],
//      "receiptMonth": [...], "drug": [...], "dispensedQuantity": [...],
//      "daysSupply": [...]}, ...]}
// The datasets come in the order asked for; each value list holds one entry
// per event in stored order. "drugs", "dispensingDates" (texts or null) and
// "receiptMonths" (likewise) hold each distinct value once, in the order the
// events first name them, and the events give their positions there; the
// dedup keys are listed with the event's position. Values are written as the
// whole dataset writes them.
struct DeadStockEvents {
  std::vector<DeadStockDrug> drugs;
  std::vector<std::optional<std::string>> dispensing_dates;
  std::vector<std::optional<SharedText>> receipt_months;
  std::vector<DeadStockDataset> datasets;
};
void write_json(JsonWriter& w, const DeadStockEvents& events);

// Reads the datasets one after another as get_receipt_dataset does; the
// first that fails to read ends the command with that failure.
CommandResult<DeadStockEvents> get_dead_stock_events(std::vector<std::string> dataset_ids);

}  // namespace tavrel
