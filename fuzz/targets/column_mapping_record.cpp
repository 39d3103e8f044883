// A saved stock column mapping, as the listing of mappings reads it.
#include "fuzz_input.hpp"
#include "stock_import/mapping.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = tavrel::fuzz::input_file(data, size, "stock_column_mappings/stock_mapping_20250101000000000.json");
  if (auto mappings = tavrel::stock_import::list_column_mappings(path.parent_path())) {
    // Rewritten when the mapping is used.
    for (const auto& mapping : *mappings) {
      tavrel::fuzz::same_after_rewrite(mapping, tavrel::read_json_text<tavrel::stock_import::SavedStockColumnMapping>);
    }
  }
  return 0;
}
