// A saved claims dataset: read whole (and as a copy written from it would
// read), and listed (its lists only checked), each a second time from what
// the store index made of the first reading; and its events as the weekly
// cockpit's dead-stock box asks for them, in ASCII.
#include <algorithm>

#include "fuzz_input.hpp"
#include "platform/json_stream.hpp"
#include "claims/dataset_storage.hpp"
#include "claims/dead_stock_events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kId = "receipt_dataset_20250101000000000";
  const auto path = tavrel::fuzz::app_data_file(data, size, "receipt_datasets/" + std::string(kId) + ".json");
  const auto dataset = tavrel::read_dataset_file(path);
  if (dataset) {
    tavrel::fuzz::same_after_rewrite(*dataset, [](std::string_view text) {
      return tavrel::read_stream_document<tavrel::ReceiptDataset>(text);
    });
  }
  tavrel::fuzz::same_from_index(dataset, tavrel::read_dataset_file(path), "the dataset");
  const auto listed = tavrel::list_receipt_datasets(path.parent_path());
  tavrel::fuzz::same_from_index(listed, tavrel::list_receipt_datasets(path.parent_path()), "the listing");

  if (auto events = tavrel::get_dead_stock_events({std::string(kId)})) {
    tavrel::JsonWriter w;
    write_json(w, *events);
    const std::string& text = w.text();
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ||
        !tavrel::parse_json(text)) {
      std::fprintf(stderr, "the dead-stock events are not ASCII JSON:\n%s\n", text.c_str());
      std::abort();
    }
  } else if (dataset) {
    std::fprintf(stderr, "a dataset that reads has no dead-stock events: %s\n", events.error().message.c_str());
    std::abort();
  }
  return 0;
}
