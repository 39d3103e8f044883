// seasonal_corrections.json, the approved seasonal corrections.
#include "fuzz_input.hpp"
#include "seasonality/seasonal_corrections.hpp"
#include "platform/json_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrel::seasonality::SeasonalCorrection;
  // Rewritten whole when a correction is approved or deleted.
  if (auto list = tavrel::seasonality::read_corrections(tavrel::fuzz::input_file(data, size, "seasonal_corrections.json"))) {
    tavrel::fuzz::same_after_rewrite(*list, [](std::string_view text) {
      return tavrel::read_stream_document<std::vector<SeasonalCorrection>>(text);
    });
  }
  return 0;
}
