// forecast_corrections.json, the approved forecast corrections.
#include "fuzz_input.hpp"
#include "prediction/forecast_corrections.hpp"
#include "platform/json_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrel::forecast_review::ForecastCorrection;
  // Rewritten whole when a correction is approved.
  if (auto list = tavrel::forecast_review::read_corrections(tavrel::fuzz::input_file(data, size, "forecast_corrections.json"))) {
    tavrel::fuzz::same_after_rewrite(*list, [](std::string_view text) {
      return tavrel::read_stream_document<std::vector<ForecastCorrection>>(text);
    });
  }
  return 0;
}
