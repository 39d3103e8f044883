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
#include <vector>

#include "records/errors.hpp"
#include "platform/shared_text.hpp"
#include "claims/dead_stock_values.hpp"

namespace tavrel {

// One dataset of the answer: its values as read, whose positions name
// entries of its own tables, with the answer's position of each entry of
// those tables (the tables themselves are moved into the answer's), and the
// answer's number of each event's identity key where that is a digest. The
// candidates tell events apart by their identity key, or, where it is
// empty, by the dataset's id, the dedup key and some of the values: a
// digest is sent as its number (the same digest, the same number within one
// answer), any other key as its text.
struct DeadStockDataset {
  DatasetDeadStockValues values;
  std::vector<std::uint32_t> drug_at;
  std::vector<std::uint32_t> date_at;
  std::vector<std::uint32_t> month_at;
  std::vector<std::uint32_t> digest_number;  // one per event; unused for a text key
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

// Reads the datasets as get_receipt_dataset does (through what the store
// index keeps of each, dead_stock_values.hpp); the first in the order asked
// for that fails to read ends the command with that failure.
Result<DeadStockEvents> get_dead_stock_events(std::vector<std::string> dataset_ids);

}  // namespace tavrel
