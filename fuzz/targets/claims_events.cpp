// Dispensing events from a claims file, against a small drug master, and
// their re-keying for storage.
#include "fuzz_input.hpp"
#include "claims/extractor.hpp"

namespace {

const std::optional<tavrel::DrugMaster>& drug_master() {
  static const std::optional<tavrel::DrugMaster> master = tavrel::DrugMaster{
      {"620000001", {"620000001", "アムロジピン錠５ｍｇ", "錠", {"2171022F1010"}}},
      {"620000002", {"620000002", "ロキソプロフェンＮａテープ", "枚", {"2649734S1010"}}},
      {"620000003", {"620000003", "ムコスタ錠１００ｍｇ", "", {}}},
  };
  return master;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto path = tavrel::fuzz::input_file(data, size, "claims.cyo");
  auto result = tavrel::extract_events({path.string()}, drug_master(), key);
  tavrel::normalize_extracted_events_for_storage(result.events, key);
  return 0;
}
