// The weekly update through the dispatcher on the generated pharmacy: its
// request over chosen claims files, the call, and the stock import it needs.
#pragma once

#include <string>
#include <vector>

#include "claims/claims_test_support.hpp"
#include "support/command_fixtures.hpp"

namespace tavrel::testing {

class WeeklyRunTest : public DataDirTest {
 protected:
  static std::vector<std::string> own_files() { return small_set_own_files(); }

  static Json request(const std::vector<std::string>& paths) {
    const auto& set = small_data_set();
    return Json{{"prediction", prediction_request_json("2024-06-01", "2024-06-30", paths,
                                                       (set.root / set.master.csv_path).string())}};
  }

  static CommandAnswer run(const Json& r) { return call("run_weekly_cockpit", Json{{"request", r}}.dump()); }

  static void import_stock() {
    const auto& set = small_data_set();
    import_stock_with_inferred_columns((set.root / set.packages.stock_csv).string());
  }
};

}  // namespace tavrel::testing
