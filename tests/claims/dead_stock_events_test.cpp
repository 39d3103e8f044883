/*
 * Tests the get_dead_stock_events command, which packs the inventory events of several saved
 * receipt datasets into shared tables of drugs, dispensing dates and receipt months, plus
 * per-dataset columns of indexes into those tables. Each test saves datasets through
 * save_receipt_dataset, calls the command through call, and checks its JSON against what
 * get_receipt_dataset answers for the same ids. The tests also cover how the failure of an
 * unreadable dataset is passed on. They check that the store index entries under
 * store_index/receipt_datasets/dead-stock give the same answer as the files, even when deleted,
 * damaged or out of date. Last, an entry is dropped once its dataset is deleted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "claims/dataset_storage.hpp"
#include "claims/dead_stock_events.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

// A 64-character key of one repeated character, so the tests can tell keys apart by that character
// and search the answer for them.
std::string digest(char c) { return std::string(64, c); }

// Patient, episode, date, month, unit, quantity and days supply are fixed; only identity, code,
// name and YJ codes vary, and the dedup key follows the code, so events with one code share it.
StoredInventoryEvent event(std::string identity, std::string code, std::string name, std::vector<std::string> yj) {
  StoredInventoryEvent e;
  e.stored_patient_key = digest('9');
  e.stored_episode_key = digest('8');
  e.event_dedup_key = "dedup-" + code;
  e.event_identity_key = std::move(identity);
  e.dispensing_date = parse_date("2024-05-03");
  e.receipt_month = SharedText("202405");
  e.drug_code = SharedText(code);
  e.drug_name = SharedText(name);
  e.unit = SharedText("錠");
  e.yj_codes = std::move(yj);
  e.dispensed_quantity = 14.5;
  e.days_supply = 7;
  return e;
}

class DeadStockEvents : public testing::DataDirTest {
 protected:
  // Saves one dataset of the given events and returns its id, or an empty string after a failed
  // expectation when the save fails.
  std::string save(std::vector<StoredInventoryEvent> events) {
    NewReceiptDataset d;
    d.judgement_period = "直近1か月";
    d.app_version = "1.2.3";
    d.inventory_events = std::move(events);
    auto saved = save_receipt_dataset(data_dir() / "receipt_datasets", d);
    EXPECT_TRUE(saved.has_value());
    return saved ? saved->id : "";
  }
};

// Each answered event, its drug values put back and its identity read as
// the candidates read it, against the whole dataset's events: the same
// values, and nothing but ASCII on the wire.
TEST_F(DeadStockEvents, TheValuesOfTheWholeDatasetsInAscii) {
  // The name mixes full-width characters with one outside the Basic Multilingual Plane, so an
  // answer of ASCII only must escape it as a JSON surrogate pair.
  const std::string name = "ロキソプロフェン錠６０ｍｇ「𠮷」";
  // Events a and b share all drug values, c differs only in its YJ codes, and the fourth has no
  // identity key, so its dedup key has to be sent.
  const std::string older = save({
      event(digest('a'), "620000001", name, {"1149019F1560"}),
      event(digest('b'), "620000001", name, {"1149019F1560"}),
      // The same code under other YJ codes is another set of drug values.
      event(digest('c'), "620000001", name, {"1149019F1560", "X"}),
      event("", "620000002", "名前\"と\\記号", {}),
  });
  // b repeats a digest of the older dataset and must get the same number; "written by hand" is no
  // digest and is sent as it stands; the last event loses its date, month, quantity and days
  // supply below.
  std::vector<StoredInventoryEvent> newer{event(digest('b'), "620000001", name, {"1149019F1560"}),
                                          event("written by hand", "", "", {}), event("", "620000003", "", {})};
  newer.back().dispensing_date.reset();
  newer.back().receipt_month.reset();
  newer.back().dispensed_quantity.reset();
  newer.back().days_supply.reset();
  const std::string later = save(std::move(newer));

  // The ids are asked later first, and the datasets array of the answer follows that order: entry
  // 0 is later, entry 1 older.
  const CommandAnswer answer = call("get_dead_stock_events", Json{{"datasetIds", Json::array({later, older})}}.dump());
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_TRUE(std::all_of(answer.json.begin(), answer.json.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(answer.json.find(digest('9')), std::string::npos) << "no patient key leaves";
  const Json table = parse_json(answer.json).value();
  // Five drug value sets: code 620000001 with one YJ code (a and both b), the same with two (c),
  // 620000002, the empty-code event, and 620000003.
  EXPECT_EQ(table["drugs"].size(), 5u);
  // One real date and month occur; the event with them cleared adds null as the second entry of
  // each table.
  EXPECT_EQ(table["dispensingDates"], Json::parse(R"(["2024-05-03",null])"));
  EXPECT_EQ(table["receiptMonths"], Json::parse(R"(["202405",null])"));

  // Checked together, the two maps make the link between digest and number one to one across both
  // datasets: a digest met again must keep its first number, and a number met again its first
  // digest.
  std::map<std::string, Json> number_of_digest;
  std::map<Json, std::string> digest_of_number;
  ASSERT_EQ(table["datasets"].size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const Json& dataset = table["datasets"][k];
    const Json whole = parse_json(call("get_receipt_dataset", Json{{"id", k == 0 ? later : older}}.dump()).json).value();
    EXPECT_EQ(dataset["id"], whole["id"]);
    EXPECT_EQ(dataset["generatedAt"], whole["generatedAt"]);
    const std::size_t count = whole["inventoryEvents"].size();
    for (const char* column : {"eventIdentityKey", "dispensingDate", "receiptMonth", "drug", "dispensedQuantity", "daysSupply"}) {
      EXPECT_EQ(dataset[column].size(), count) << column;
    }
    Json dedup_keys = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      const Json& full = whole["inventoryEvents"][i];
      const Json& identity = dataset["eventIdentityKey"][i];
      const std::string key = full["eventIdentityKey"];
      if (identity.is_number()) {
        // A digest: one number for one digest, across the datasets.
        EXPECT_EQ(key.size(), 64u);
        EXPECT_EQ(number_of_digest.try_emplace(key, identity).first->second, identity) << key;
        EXPECT_EQ(digest_of_number.try_emplace(identity, key).first->second, key) << identity;
      } else {
        EXPECT_EQ(identity, full["eventIdentityKey"]);
      }
      // The dedup key column lists [index, key] pairs only for events whose identity key is empty:
      // here event 3 of the older dataset and event 2 of the later.
      if (key.empty()) dedup_keys.push_back({i, full["eventDedupKey"]});
      const Json& drug = table["drugs"][dataset["drug"][i].get<std::size_t>()];
      // Each event's values are rebuilt from the shared tables through the indexes in its columns.
      const Json put_back = {{"dispensingDate", table["dispensingDates"][dataset["dispensingDate"][i].get<std::size_t>()]},
                             {"receiptMonth", table["receiptMonths"][dataset["receiptMonth"][i].get<std::size_t>()]},
                             {"drugCode", drug["drugCode"]},
                             {"drugName", drug["drugName"]},
                             {"unit", drug["unit"]},
                             {"yjCodes", drug["yjCodes"]},
                             {"dispensedQuantity", dataset["dispensedQuantity"][i]},
                             {"daysSupply", dataset["daysSupply"][i]}};
      // expected copies from the full event only the fields put_back names, so further fields of
      // the full event do not count.
      Json expected = Json::object();
      for (const auto& [field, value] : put_back.items()) expected[field] = full[field];
      EXPECT_EQ(put_back, expected) << "dataset " << k << " event " << i;
    }
    EXPECT_EQ(dataset["eventDedupKey"], dedup_keys) << "dataset " << k;
  }
  // Three distinct digests occur: a, b and c, with b met in both datasets but numbered once.
  EXPECT_EQ(number_of_digest.size(), 3u);
  // With no ids the answer is four empty arrays, compared byte for byte.
  EXPECT_EQ(call("get_dead_stock_events", R"({"datasetIds":[]})").json,
            R"({"drugs":[],"dispensingDates":[],"receiptMonths":[],"datasets":[]})");
}

// The first dataset that does not read ends the command with the failure
// get_receipt_dataset answers for it.
TEST_F(DeadStockEvents, FailsAsTheFirstUnreadableDatasetFails) {
  // One readable dataset, then a file of cut-off JSON that exists but cannot be parsed.
  const std::string id = save({event(digest('a'), "620000001", "薬", {})});
  write_data_file("receipt_datasets/receipt_dataset_20240101000000000.json", "{\"id\":");
  // Three kinds of unreadable id: a file of broken JSON, an id without a file, and an id holding a
  // path out of the folder.
  for (const char* unreadable : {"receipt_dataset_20240101000000000", "receipt_dataset_missing", "../x"}) {
    const CommandAnswer alone = call("get_receipt_dataset", Json{{"id", unreadable}}.dump());
    ASSERT_FALSE(alone.ok);
    // Alone, or after a readable id and before another missing one, the command answers exactly as
    // get_receipt_dataset does for the first unreadable id; the later missing id never shows.
    for (const Json& ids : {Json::array({unreadable}), Json::array({id, unreadable, "receipt_dataset_missing_too"})}) {
      const CommandAnswer answer = call("get_dead_stock_events", Json{{"datasetIds", ids}}.dump());
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, alone.json) << ids.dump();
    }
  }
  // A datasetIds that is not an array is refused.
  EXPECT_FALSE(call("get_dead_stock_events", R"({"datasetIds":"x"})").ok);
  EXPECT_TRUE(call("get_dead_stock_events", Json{{"datasetIds", Json::array({id})}}.dump()).ok);
}


// What the store index keeps of each dataset file stands for the file only
// while the file is as it was: the answer is the same from the entries, with
// the index deleted or damaged, and follows a file put in another's place.
TEST_F(DeadStockEvents, TheIndexEntriesAnswerAsTheFilesDo) {
  const std::string older = save({event(digest('a'), "620000001", "薬Ａ", {"1149019F1560"}),
                                  event("", "620000002", "薬Ｂ", {})});
  const std::string later = save({event(digest('a'), "620000001", "薬Ａ", {"1149019F1560"}),
                                  event(digest('c'), "620000003", "薬Ｃ", {})});
  const std::string ask = Json{{"datasetIds", Json::array({later, older})}}.dump();
  // Each entry is named after its dataset id with .json.idx, in this folder.
  const std::filesystem::path entries = data_dir() / "store_index" / "receipt_datasets" / "dead-stock";
  const auto entry_of = [&](const std::string& id) { return entries / (id + ".json.idx"); };
  // The first call writes the entries of both datasets; its answer is the reference for every
  // later call.
  const CommandAnswer first = call("get_dead_stock_events", ask);
  ASSERT_TRUE(first.ok) << first.json;
  ASSERT_TRUE(std::filesystem::exists(entry_of(older)));
  ASSERT_TRUE(std::filesystem::exists(entry_of(later)));

  // The changes pile up, since nothing restores the index between them; after each one the answer
  // must stay the same and the older entry must be written anew.
  const std::vector<std::pair<std::string, std::function<void()>>> changes{
      {"from the entries", [] {}},
      {"index deleted", [&] { std::filesystem::remove_all(data_dir() / "store_index"); }},
      {"entry cut short", [&] { std::filesystem::resize_file(entry_of(older), std::filesystem::file_size(entry_of(older)) / 2); }},
      {"entry damaged",
       [&] {
         // One byte ten bytes before the end of the later entry is overwritten, leaving the file's
         // size as it was.
         std::fstream f(entry_of(later), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(entry_of(later)) - 10));
         f.put('\x7f');
       }},
      {"entry emptied", [&] { std::ofstream(entry_of(older), std::ios::trunc); }},
  };
  for (const auto& [name, change] : changes) {
    change();
    EXPECT_EQ(call("get_dead_stock_events", ask).json, first.json) << name;
    ASSERT_TRUE(std::filesystem::exists(entry_of(older))) << name << ": made again";
    // More than 64 bytes is asked, so an entry left emptied or cut short fails here.
    EXPECT_GT(std::filesystem::file_size(entry_of(older)), 64u) << name << ": made again";
  }

  // The older file rewritten with another drug name: the entry made of the
  // file before no longer counts.
  const std::filesystem::path file = data_dir() / "receipt_datasets" / (older + ".json");
  // The older dataset's JSON is read, one drug name in it swapped, and written back as a new file
  // in the old one's place.
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  std::string changed = text.str();
  const std::string from = "薬Ｂ";
  changed.replace(changed.find(from), from.size(), "薬Ｄ");
  std::filesystem::remove(file);
  std::ofstream(file, std::ios::binary) << changed;
  const CommandAnswer after = call("get_dead_stock_events", ask);
  ASSERT_TRUE(after.ok) << after.json;
  std::vector<std::string> names;
  const Json table = parse_json(after.json).value();
  for (const Json& drug : table["drugs"]) names.push_back(drug["drugName"]);
  // The swapped name shows and the old one is gone, so the answer was read from the changed file
  // and not from the entry made before.
  EXPECT_EQ(names, (std::vector<std::string>{"薬Ａ", "薬Ｃ", "薬Ｄ"}));

  // A deleted dataset's entry goes at the next reading.
  ASSERT_TRUE(call("delete_receipt_dataset_command", Json{{"id", older}}.dump()).ok);
  ASSERT_TRUE(call("get_dead_stock_events", Json{{"datasetIds", Json::array({later})}}.dump()).ok);
  EXPECT_FALSE(std::filesystem::exists(entry_of(older)));
  EXPECT_TRUE(std::filesystem::exists(entry_of(later)));
}

}  // namespace
}  // namespace tavrel
