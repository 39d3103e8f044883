/*
 * Writes the week-by-week stock files and the weekly manifest. write_weekly_stock fills in each
 * GeneratedWeek's stock, unit_price and stock_csv, which write_weekly_manifest then writes out, so
 * it must run first. One seeded random source runs through every week in turn, so adding or moving
 * any draw changes all later weeks.
 */
#include "weekly_files.hpp"

#include "cp932_encoding.hpp"
#include "generator_support.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"

namespace tavrel::datagen {

namespace {

// The whole yen of the drug price plus one: never 0, and a stock value that
// divides back into exactly this price.
std::uint64_t whole_yen_price(const Drug& d) {
  // Reads the digits before the decimal point: price "12.50" gives 12, returned as 13; an empty
  // price gives 1.
  std::uint64_t yen = 0;
  for (char c : d.price) {
    if (c == '.') break;
    yen = yen * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return yen + 1;
}

}  // namespace

std::expected<void, std::string> write_weekly_stock(const std::vector<Drug>& dispensed, std::uint64_t seed,
                                                    const std::filesystem::path& out_dir,
                                                    std::vector<GeneratedWeek>& weeks) {
  // A random source of its own, so that nothing else changes.
  Random rng(seed * 0xA24BAED4963EE407ull + 0x77);
  std::error_code ec;
  std::filesystem::create_directories(out_dir / "weekly" / "stock", ec);
  if (ec) return std::unexpected("cannot create the weekly stock folder");
  for (auto& week : weeks) {
    // CR LF is written directly here, since this text gets no line-ending conversion before
    // encoding.
    std::string text = "レセプト電算コード,YJコード,薬品名,在庫数,単位,在庫金額,棚位置\r\n";
    for (const Drug& d : dispensed) {
      // The roll splits drugs: below 8 absent (no map entry this week), 8 to 29 zero, 30 to 59
      // between 1 and 30, 60 and up between 300 and 3299.
      const std::uint64_t roll = rng.below(100);
      if (roll < 8) continue;  // not on the shelves this week
      const std::uint64_t quantity = roll < 30 ? 0 : roll < 60 ? 1 + rng.below(30) : 300 + rng.below(3000);
      const std::uint64_t price = whole_yen_price(d);
      // Splitting needs at least 2 units so each shelf holds one or more: 7 becomes 3 and 4.
      const bool two_shelves = quantity > 1 && rng.chance(8);
      const std::uint64_t first = two_shelves ? quantity / 2 : quantity;
      for (int shelf = 0; shelf < (two_shelves ? 2 : 1); ++shelf) {
        const std::uint64_t shelf_quantity = shelf == 0 ? first : quantity - first;
        // One draw a statement, the shelf number first as the files were
        // first made: argument order differs between compilers.
        const auto shelf_number = 1 + rng.below(20);
        text += fmt("{},{},\"{}\",{},{},{},{}-{}\r\n", d.code, d.yj, d.name, shelf_quantity, d.form->unit,
                    shelf_quantity * price, static_cast<char>('A' + rng.below(6)), shelf_number);
      }
      // The manifest gets the sum over both shelves.
      week.stock[d.code] = quantity;
      week.unit_price[d.code] = price;
    }
    // Week 3 gives "weekly/stock/stock_w03.csv".
    week.stock_csv = fmt("weekly/stock/stock_w{:02}.csv", week.number);
    auto bytes = encode_cp932(text);
    // Stops at the first failure; files of earlier weeks stay written, and later weeks keep empty
    // maps.
    if (!bytes) return std::unexpected("a generated stock text has no Shift_JIS form");
    if (!write_file_atomic(out_dir / week.stock_csv, *bytes)) return std::unexpected("cannot write " + week.stock_csv);
  }
  return {};
}

std::expected<void, std::string> write_weekly_manifest(const std::vector<GeneratedWeek>& weeks,
                                                       const std::filesystem::path& out_dir) {
  JsonWriter w(JsonStyle::pretty);
  w.begin_object();
  w.key("weeks");
  w.begin_array();
  for (const auto& week : weeks) {
    w.begin_object();
    write_field(w, "number", static_cast<std::uint64_t>(week.number));
    write_field(w, "firstDay", week.first_day);
    write_field(w, "lastDay", week.last_day);
    write_field(w, "claimsFiles", week.claims_files);
    write_field(w, "stockCsv", week.stock_csv);
    write_field(w, "stock", week.stock);
    write_field(w, "unitPrice", week.unit_price);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (!write_file_atomic(out_dir / "weekly" / "manifest.json", w.text())) {
    return std::unexpected("cannot write the weekly manifest");
  }
  return {};
}

}  // namespace tavrel::datagen
