// Times writing and strictly re-reading a large list of stored events, the
// shape of a year's claims dataset.
//
//   stored_json_bench [EVENT_COUNT]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "inventory_prediction/stored_event.hpp"
#include "platform/json_stream.hpp"

using namespace tavrel;

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400000;
  std::mt19937_64 rng(7);
  auto hex = [&] {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(64, '0');
    for (char& c : s) c = digits[rng() % 16];
    return s;
  };
  std::vector<StoredInventoryEvent> events(count);
  for (auto& e : events) {
    e.stored_patient_key = hex();
    e.stored_episode_key = hex();
    e.event_dedup_key = hex();
    e.event_identity_key = hex();
    e.event_content_key = e.event_dedup_key;
    e.dispensing_date = Date{std::chrono::year{2026} / 3 / static_cast<unsigned>(1 + rng() % 28)};
    e.receipt_month = "202603";
    e.drug_code = "62" + std::to_string(1000000 + rng() % 9000000);
    e.yj_codes = {"2171022F1020"};
    e.drug_name = "アムロジピン錠５ｍｇ「テスト」";
    e.unit = "錠";
    e.dispensed_quantity = static_cast<double>(rng() % 90) + 0.5;
    e.days_supply = static_cast<std::int64_t>(rng() % 90);
    e.usage_type = "scheduled";
    e.dosage_form = "internal";
    e.is_internal_medicine = true;
  }
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  auto text = to_json_text(events, JsonStyle::pretty).value();
  auto t1 = clock::now();
  auto back = read_stream_document<std::vector<StoredInventoryEvent>>(text);
  auto t2 = clock::now();
  if (!back || back->size() != count || (*back)[count / 2] != events[count / 2]) {
    std::fprintf(stderr, "read back differs: %s\n", back ? "content" : back.error().c_str());
    return 1;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  const double write_s = std::chrono::duration<double>(t1 - t0).count();
  const double read_s = std::chrono::duration<double>(t2 - t1).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("events %zu, %.1f MB of JSON\n", count, mb);
  std::printf("write %.3f s (%.0f MB/s), strict read %.3f s (%.0f MB/s), peak RSS %ld MB\n", write_s,
              mb / write_s, read_s, mb / read_s, usage.ru_maxrss / 1024);
  return 0;
}
