// A saved weekly run: read by its id and rewritten, and listed.
#include "fuzz_input.hpp"
#include "weekly_cockpit/weekly_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kId = "weekly_cockpit_20250101000000000";
  const auto path = tavrel::fuzz::input_file(data, size, "weekly_cockpit/" + std::string(kId) + ".json");
  // Rewritten whole when decisions or export file names are recorded.
  if (auto run = tavrel::read_run(path.parent_path(), kId)) {
    tavrel::fuzz::same_after_rewrite(*run, tavrel::read_weekly_run_text);
  }
  (void)tavrel::list_runs(path.parent_path());
  return 0;
}
