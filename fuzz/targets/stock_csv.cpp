// A current-stock file: read, decoded and sniffed, its columns inferred and
// its rows normalised under the inferred mapping, as an import does.
#include "fuzz_input.hpp"
#include "stock_import/column_inference.hpp"
#include "stock_import/csv_sniffer.hpp"
#include "stock_import/normalizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel::stock_import;
  auto parsed = read_stock_csv(tavrel::fuzz::input_file(data, size, "stock.csv"));
  if (!parsed) return 0;
  const StockColumnInference inference = infer_columns(parsed->headers, parsed->rows, parsed->header_signature);
  (void)tavrel::to_json_text(inference);
  (void)normalize_stock_rows(parsed->rows, inference.mapping);
  return 0;
}
