/*
 * Tests how a selection of claims files is checked against saved receipt datasets before import.
 * The ImportInspection fixture uses a receipt_datasets folder under the data directory and a fixed
 * key. intake parses files without building events, and inspect compares the selection's
 * fingerprints with every saved dataset. verify binds the selection to one pharmacy and compares
 * it with saved pharmacy fingerprints, and save writes a dataset with given fingerprints and
 * events. receipt_import_summary counts new, duplicate and updated events against the saved ones.
 */
#include "claims/import_fingerprints.hpp"

#include <map>
#include <gtest/gtest.h>

#include "claims/claims_test_support.hpp"
#include "claims/claims_intake.hpp"
#include "claims/patient_key.hpp"
#include "platform/crypto.hpp"
#include "claims/dataset_storage.hpp"
#include "support/reference_hmac.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// One claims file whose YK line carries the pharmacy code and whose single IY line carries the
// drug, so the drug alone can make two files' bytes differ.
std::string claims(const std::string& pharmacy_code, const std::string& drug = "610000001") {
  return "YK,1,13,4," + pharmacy_code + ",,薬局\r\nRE,1,1127,202404,患者\r\nIY,1," + drug + ",1\r\n";
}

class ImportInspection : public testing::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    key_.fill(3);
  }
  fs::path dir() const { return data_dir() / "receipt_datasets"; }
  ClaimsIntake intake(const std::vector<std::string>& paths) const {
    return take_in_claims(paths, key_, std::nullopt, IntakeEvents::without);
  }
  // The inspection of a selection against every saved dataset.
  Result<ReceiptImportInspection> inspect(const std::vector<std::string>& paths) const {
    auto selection = TRY(intake(paths).selection);
    auto saved = TRY(load_all_receipt_datasets(dir()));
    return inspect_fingerprinted_selection(std::move(selection), saved);
  }
  // The pharmacy check of a selection against every saved dataset file.
  Result<std::optional<std::string>> verify(const std::vector<std::string>& paths) const {
    auto pharmacy = intake(paths).pharmacy;
    // An intake error or a selection with no pharmacy is answered as it is, without reading saved
    // files.
    if (!pharmacy || !*pharmacy) return pharmacy;
    // Only a pharmacy that was found is compared with saved files; any failure there becomes the
    // answer.
    TRY(check_pharmacy_against_saved_files(**pharmacy, dir()));
    return pharmacy;
  }
  void save(std::vector<std::string> fingerprints, std::optional<std::string> pharmacy,
            std::vector<StoredInventoryEvent> events = {}) {
    NewReceiptDataset d;
    d.app_version = "1.2.3";
    d.file_fingerprints = std::move(fingerprints);
    d.pharmacy_fingerprint = std::move(pharmacy);
    d.inventory_events = std::move(events);
    ASSERT_TRUE(save_receipt_dataset(dir(), d));
  }

  testing::ScratchDir files_;
  SecretKey key_{};
};

TEST_F(ImportInspection, FingerprintsAreKeyedOverContentsOnly) {
  const std::string bytes = claims("4512345");
  // The file fingerprint covers only a SHA-256 of the bytes under a tagged prefix, so paths and
  // names play no part.
  EXPECT_EQ(receipt_file_fingerprint(key_, bytes),
            testing::reference_hmac_hex(key_, "inventory-prediction-storage:v1:receipt-file:" + sha256_hex(bytes)));
  // The pharmacy fingerprint keys the joined pharmacy fields under its own tag.
  EXPECT_EQ(pharmacy_fingerprint(key_, "13|4|4512345"),
            testing::reference_hmac_hex(key_, "inventory-prediction-storage:v1:pharmacy:13|4|4512345"));
}

TEST_F(ImportInspection, RepeatsWithinTheSelectionAndAgainstSavedFiles) {
  const auto a = files_.write("a.cyo", claims("1", "610000001"));
  const auto a_copy = files_.write("sub/copy.cyo", claims("1", "610000001"));
  const auto b = files_.write("b.cyo", claims("1", "620000002"));
  const auto c = files_.write("c.cyo", claims("1", "630000003"));
  StoredInventoryEvent stored;
  stored.event_dedup_key = "k";
  // The saved dataset holds b's contents and one stored event.
  save({receipt_file_fingerprint(key_, claims("1", "620000002"))}, std::nullopt, {stored});

  auto inspection = inspect({a, b, a_copy, c, b}).value();
  // Files with equal contents collapse to the first path in selection order; a_copy, holding a's
  // bytes under another name, is dropped.
  EXPECT_EQ(inspection.unique_file_paths, (std::vector<std::string>{a, b, c}));
  // b is left out of the new files because its fingerprint is already saved.
  EXPECT_EQ(inspection.new_file_paths, (std::vector<std::string>{a, c}));
  EXPECT_EQ(inspection.new_file_fingerprints,
            (std::vector<std::string>{receipt_file_fingerprint(key_, claims("1", "610000001")),
                                      receipt_file_fingerprint(key_, claims("1", "630000003"))}));
  EXPECT_EQ(inspection.duplicate_file_count, 3u);  // b (saved), the copy of a, b again
  // Events of saved datasets come back for later comparison.
  ASSERT_EQ(inspection.existing_events.size(), 1u);

  auto empty = inspect({}).value();
  EXPECT_TRUE(empty.unique_file_paths.empty());
  EXPECT_EQ(empty.duplicate_file_count, 0u);

  // An unreadable path fails the whole inspection with a read error that carries no file name.
  EXPECT_EQ(inspect({(files_.path() / "missing.cyo").string()}).error(),
            (Error{ErrorCode::read_failed, "選択した.cyoを読み取れませんでした。"}));
}

TEST_F(ImportInspection, PharmacyCheck) {
  const auto a1 = files_.write("a1.cyo", claims("1111111", "610000001"));
  const auto a2 = files_.write("a2.cyo", "YK,2,13,4,1111111\r\nIY,1,620000002,1\r\n");  // other payer, same pharmacy
  const auto b = files_.write("b.cyo", claims("2222222"));
  const auto none = files_.write("none.cyo", "IY,1,610000001,1\r\n");
  const std::string fp_a = pharmacy_fingerprint(key_, "13|4|1111111");

  // a2's YK line differs only in field 1, which is not in the pharmacy material. The file without
  // a YK line adds nothing, so the answer is pharmacy a's fingerprint.
  EXPECT_EQ(verify({a1, a2, none}).value(), fp_a);
  EXPECT_EQ(verify({none}).value(), std::nullopt);
  const auto several = Error{
      ErrorCode::parse_failed,
      "選択した.cyoに複数の薬局データが含まれる可能性があります。薬局ごとに分けて取り込んでください。"};
  // Two pharmacies in one selection are refused from the selection alone.
  EXPECT_EQ(verify({a1, b}).error(), several);

  save({}, std::nullopt);  // binds nothing
  EXPECT_EQ(verify({b}).value(), pharmacy_fingerprint(key_, "13|4|2222222"));
  // Once a dataset binds pharmacy a, b is refused, a selection without a pharmacy still passes,
  // and the several-pharmacies error is still the one reported.
  save({}, fp_a);
  EXPECT_EQ(verify({a1}).value(), fp_a);
  const auto other = Error{
      ErrorCode::unsafe_output_detected,
      "保存済み加工データと異なる薬局の."
      "cyoの可能性があります。別店舗のデータなら在庫予測データをリセットしてから取り込んでください。"};
  EXPECT_EQ(verify({b}).error(), other);
  EXPECT_TRUE(verify({none}));
  EXPECT_EQ(verify({a1, b}).error(), several);

  // A dataset file renamed by hand still binds the pharmacy: none is skipped.
  for (const auto& entry : fs::directory_iterator(dir())) {
    // Only the dataset that binds a pharmacy is renamed; the check still finds it, so it does not
    // depend on file names.
    if (read_dataset_file(entry.path())->pharmacy_fingerprint) fs::rename(entry.path(), dir() / "renamed.json");
  }
  EXPECT_EQ(verify({b}).error(), other);
  // A damaged dataset stops the check instead of being passed over.
  write_data_file("receipt_datasets/broken.json", "{");
  // Any unparsable file in the folder ends the check with a parse error.
  EXPECT_EQ(verify({b}).error().code, ErrorCode::parse_failed);
}

TEST_F(ImportInspection, ImportSummaryCountsAgainstStoredEvents) {
  auto ev = [](std::string dedup, std::string identity, std::string content, std::optional<Date> date = {}) {
    StoredInventoryEvent e;
    e.event_dedup_key = std::move(dedup);
    e.event_identity_key = std::move(identity);
    e.event_content_key = std::move(content);
    e.dispensing_date = date;
    return e;
  };
  const Date jan5{std::chrono::year{2025}, std::chrono::month{1}, std::chrono::day{5}};
  const Date mar31{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{31}};
  // Identity i3 appears twice; the later one, with content c3, is what fresh events are compared
  // with.
  const std::vector<StoredInventoryEvent> existing = {ev("d1", "i1", "c1"), ev("d2", "", ""), ev("d3", "i3", "old"),
                                                      ev("d3", "i3", "c3")};
  const std::vector<StoredInventoryEvent> fresh = {
      ev("x", "i1", "c1", mar31),  // same identity and content
      ev("d2", "", "", jan5),      // matched by the dedup key
      ev("y", "i3", "other"),      // the last stored content is c3
      ev("z", "new", "n"),        ev("z", "new", "n"),
  };
  // The duplicate file count 4 and the verified flag pass straight into the summary.
  auto summary = receipt_import_summary(fresh, existing_contents_of(refs_of(existing)), 4, true);
  // The lookup over the saved events' merge (the later event of each
  // identity, in key order) answers the same.
  std::map<EventKey, const StoredInventoryEvent*> last_of;
  for (const auto& e : existing) last_of[e.identity_key()] = &e;
  StoredEventRefs merged;
  for (const auto& [identity, e] : last_of) merged.push_back(e);
  EXPECT_EQ(receipt_import_summary(fresh, existing_contents_of_merge(merged), 4, true), summary);
  // Trace: x matches i1 and c1 (duplicate), d2 matches by dedup key (duplicate), and y has i3 with
  // other content (updated). Both z events count as new: 2 new, 2 duplicate, 1 updated.
  EXPECT_EQ(summary.new_event_count, 2u);
  EXPECT_EQ(summary.duplicate_event_count, 2u);
  EXPECT_EQ(summary.updated_event_count, 1u);
  EXPECT_EQ(summary.duplicate_file_count, 4u);
  // Coverage spans the earliest and latest dispensing dates among fresh events; undated ones are
  // ignored.
  EXPECT_EQ(summary.coverage_start_date, "2025-01-05");
  EXPECT_EQ(summary.coverage_end_date, "2025-03-31");
  EXPECT_TRUE(summary.pharmacy_verified);

  // With no saved events, every fresh event is new, including the repeated z.
  auto alone = receipt_import_summary(fresh, existing_contents_of({}), 0, false);
  EXPECT_EQ(alone.new_event_count, 5u);
  EXPECT_EQ(alone.duplicate_event_count + alone.updated_event_count, 0u);
  // No fresh events leaves the coverage start unset.
  EXPECT_FALSE(receipt_import_summary({}, existing_contents_of(refs_of(existing)), 0, false).coverage_start_date);
}

}  // namespace
}  // namespace tavrel
