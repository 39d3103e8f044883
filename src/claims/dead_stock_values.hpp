// What the dead-stock candidates take of one saved claims dataset, kept in
// the store index beside the dataset file (platform/store_index.hpp): a year
// of datasets read in full is some 150 MB of JSON, while these values are a
// few MB, so the weekly cockpit reads each dataset file once and its entry
// every time after. The entry counts only while the file keeps the identity
// it was made from; deleting the index changes no answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/errors.hpp"
#include "platform/event_key.hpp"
#include "platform/shared_text.hpp"
#include "claims/claims_dataset.hpp"

namespace tavrel {

// A drug code, drug name, unit and YJ codes as events carry them.
struct DeadStockDrug {
  SharedText drug_code;
  SharedText drug_name;
  SharedText unit;
  std::vector<std::string> yj_codes;
};

// One dataset's values: each distinct drug, dispensing date and claims month
// once, in the order its events first name them, and per event, in stored
// order, the positions there and its own values. The dedup key is kept only
// where the identity key is empty (the only place it is read), with the
// event's position: such events are few or none.
struct DatasetDeadStockValues {
  struct Event {
    EventKey identity;
    std::uint32_t dispensing_date = 0;
    std::uint32_t receipt_month = 0;
    std::uint32_t drug = 0;
    std::optional<double> dispensed_quantity;
    std::optional<std::int64_t> days_supply;
  };

  std::string id;
  std::string generated_at;
  std::vector<DeadStockDrug> drugs;
  std::vector<std::optional<std::string>> dispensing_dates;  // "YYYY-MM-DD"
  std::vector<std::optional<SharedText>> receipt_months;
  std::vector<Event> events;
  std::vector<std::pair<std::uint32_t, std::string>> dedup_keys;
};

// The drug values as one text, to find the same set again.
std::string drug_values_key(const DeadStockDrug& drug);

DatasetDeadStockValues dead_stock_values(ReceiptDataset&& dataset);

std::string dead_stock_entry(const DatasetDeadStockValues& values);
// None for anything but what dead_stock_entry wrote.
std::optional<DatasetDeadStockValues> dead_stock_values_of_entry(std::string_view entry);

// The values of the saved dataset `id`: its entry while the file is as the
// entry was made from, else read from the file as get_receipt_dataset reads
// it (and failing as it fails), and kept.
Result<DatasetDeadStockValues> read_dead_stock_values(const std::string& id);

// Drops the entries of dataset files that are gone.
void prune_dead_stock_values(const std::filesystem::path& dataset_folder);

}  // namespace tavrel
