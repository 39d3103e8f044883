// Writing stored snapshots and claims datasets straight into a test's data
// folder, for the review and seasonality commands that read them.
#pragma once

#include <string>
#include <vector>

#include "prediction/snapshot_store.hpp"
#include "claims/dataset_storage.hpp"
#include "support/test_support.hpp"

namespace tavrel::testing {

inline void store_snapshot(const std::filesystem::path& data_dir, const InventoryPredictionSnapshot& s) {
  const auto folder = data_dir / "inventory_predictions";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(write_file_atomic(folder / (s.id + ".json"), serialize_snapshot(s).value()));
}

inline void store_dataset(const std::filesystem::path& data_dir, std::string id, std::string generated_at,
                          std::vector<StoredInventoryEvent> events) {
  ReceiptDataset d;
  d.id = std::move(id);
  d.generated_at = std::move(generated_at);
  d.judgement_period = "test";
  d.app_version = "1.2.3";
  d.inventory_events = std::move(events);
  const auto folder = data_dir / "receipt_datasets";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(write_file_atomic(folder / (d.id + ".json"), serialize_dataset(d).value()));
}

}  // namespace tavrel::testing
