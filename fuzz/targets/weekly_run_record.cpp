// A saved weekly run: read by its id and rewritten, listed, and its order
// candidates taken for the next run, a second time from the store index.
#include "fuzz_input.hpp"
#include "weekly/earlier_runs.hpp"
#include "weekly/weekly_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kId = "weekly_cockpit_20250101000000000";
  const auto path = tavrel::fuzz::input_file(data, size, "weekly_cockpit/" + std::string(kId) + ".json");
  // Rewritten whole when decisions or export file names are recorded.
  if (auto run = tavrel::read_run(path.parent_path(), kId)) {
    tavrel::fuzz::same_after_rewrite(*run, tavrel::read_weekly_run_text);
  }
  (void)tavrel::list_runs(path.parent_path());
  const auto candidates = tavrel::earlier_order_candidates(path.parent_path());
  const auto again = tavrel::earlier_order_candidates(path.parent_path());
  if (candidates.has_value() != again.has_value() || (candidates && *candidates != *again)) {
    std::fprintf(stderr, "the order candidates read otherwise from the store index\n");
    std::abort();
  }
  return 0;
}
