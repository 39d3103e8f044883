#include "package_files.hpp"

#include <array>

#include "cp932_encoding.hpp"
#include "generator_support.hpp"
#include "platform/files.hpp"
#include "platform/zip_archive.hpp"

namespace tavrel::datagen {

namespace {

struct Packaging {
  std::string_view form;       // 包装形態
  std::array<int, 3> totals;   // package sizes in the drug's unit
  int per_sheet;               // 包装単位数
};

Packaging packaging_of(const Drug& d) {
  switch (d.form->form) {
    case Form::powder: return {"バラ", {100, 500, 1000}, 100};
    case Form::ointment: return {"チューブ", {50, 100, 250}, 25};
    case Form::patch: return {"袋", {70, 140, 700}, 7};
    case Form::eye_drop: return {"瓶", {25, 50, 100}, 5};
    case Form::inhaler: return {"キット", {1, 5, 10}, 1};
    default: return {"ＰＴＰ", {100, 500, 1000}, 10};
  }
}

// The 13 digits followed by their GS1 mod-10 check digit.
std::string gtin14(const std::string& first13) {
  int sum = 0;
  for (std::size_t i = 0; i < first13.size(); ++i) {
    const int digit = first13[first13.size() - 1 - i] - '0';
    sum += i % 2 == 0 ? digit * 3 : digit;
  }
  return first13 + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string to_crlf_cp932(const std::string& lf_text, bool& ok) {
  std::string crlf;
  for (char c : lf_text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto bytes = encode_cp932(crlf);
  ok = ok && bytes.has_value();
  return bytes.value_or(std::string());
}

}  // namespace

std::expected<GeneratedPackageFiles, std::string> write_package_files(const std::vector<Drug>& dispensed,
                                                                      std::uint64_t seed,
                                                                      const std::filesystem::path& out_dir) {
  // A random source of its own, so the claims files stay as they were.
  Random rng(seed * 0x9E3779B97F4A7C15ull + 0x51ED);
  GeneratedPackageFiles out;
  std::error_code ec;
  std::filesystem::create_directories(out_dir / "stock", ec);
  std::filesystem::create_directories(out_dir / "hot_master", ec);
  if (ec) return std::unexpected("cannot create the stock and package master folders");
  bool ok = true;

  // Current stock: most dispensed drugs, some on two shelves (two lines).
  std::string stock = "レセプト電算コード,YJコード,薬品名,在庫数,単位,在庫金額,棚位置\n";
  for (const Drug& d : dispensed) {
    if (rng.chance(15)) continue;
    const int shelves = rng.chance(5) ? 2 : 1;
    for (int s = 0; s < shelves; ++s) {
      const int quantity = static_cast<int>(rng.below(600));
      const double price = std::stod(d.price);
      const long long value = static_cast<long long>(quantity * price);
      // One draw a statement, the shelf number first as the files were first
      // made: argument order differs between compilers.
      const auto shelf_number = 1 + rng.below(20);
      stock += fmt("{},{},\"{}\",{},{},{},{}-{}\n", d.code, d.yj, d.name, quantity, d.form->unit, value,
                   static_cast<char>('A' + rng.below(6)), shelf_number);
      ++out.stock_lines;
    }
  }
  out.stock_csv = "stock/current_stock.csv";
  if (!write_file_atomic(out_dir / out.stock_csv, to_crlf_cp932(stock, ok))) {
    return std::unexpected("cannot write the stock CSV");
  }
  out.stock_files.push_back({out.stock_csv, "cp932 comma, receipt and YJ codes", out.stock_lines});

  // Another vendor: UTF-8 with a byte-order mark, tab-separated, full-width
  // digits and thousands separators in the quantities, stocktaking dates.
  {
    std::string text = "\xEF\xBB\xBF医薬品名称\t現在庫\t単位\tレセ電コード\t棚番\t棚卸日\n";
    std::uint64_t lines = 0;
    for (const Drug& d : dispensed) {
      if (rng.chance(20)) continue;
      const int quantity = static_cast<int>(rng.below(2500));
      std::string shown = std::to_string(quantity);
      if (quantity >= 1000) shown.insert(shown.size() - 3, ",");
      if (rng.chance(30)) shown = full_width_digits(shown);
      const auto day = 1 + rng.below(12);  // drawn before the shelf, as first made
      text += fmt("{}\t\"{}\"\t{}\t{}\t{}\t2026/12/{:02}\n", d.name, shown, d.form->unit, d.code,
                  static_cast<char>('A' + rng.below(6)), day);
      ++lines;
    }
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    GeneratedStockFile f{"stock/zaiko_tab_utf8bom.txt", "utf-8 BOM tab, full-width digits, thousands separators", lines};
    if (!write_file_atomic(out_dir / f.path, crlf)) return std::unexpected("cannot write " + f.path);
    out.stock_files.push_back(f);
  }

  // A third: CP932, YJ codes only, duplicate lines of one drug and one drug
  // counted in two units.
  {
    std::string text = "薬品名,在庫数,単位,YJコード,在庫金額,棚卸日\n";
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < dispensed.size(); ++i) {
      const Drug& d = dispensed[i];
      const int quantity = static_cast<int>(rng.below(400));
      text += fmt("{},{},{},{},{},2026-12-01\n", d.name, quantity, d.form->unit, d.yj, quantity * 10);
      ++lines;
      if (i % 7 == 0) {  // the same drug on a second line
        text += fmt("{},{},{},{},{},2026-12-01\n", d.name, 1 + rng.below(50), d.form->unit, d.yj, 100);
        ++lines;
      }
      if (i % 11 == 5) {  // the same drug counted in boxes
        text += fmt("{},{},箱,{},{},2026-12-01\n", d.name, 1 + rng.below(5), d.yj, 1000);
        ++lines;
      }
    }
    GeneratedStockFile f{"stock/zaiko_yj_cp932.csv", "cp932 comma, YJ codes, duplicate lines and mixed units", lines};
    if (!write_file_atomic(out_dir / f.path, to_crlf_cp932(text, ok))) return std::unexpected("cannot write " + f.path);
    out.stock_files.push_back(f);
  }

  // Package master: one to three packages a drug, some without a sales
  // package unit code.
  std::string hot =
      "基準番号（ＨＯＴコード）,処方用番号（ＨＯＴ７）,会社識別用番号,調剤用番号,物流用番号,ＪＡＮコード,"
      "薬価基準収載医薬品コード,個別医薬品コード,レセプト電算処理システムコード（１）,"
      "レセプト電算処理システムコード（２）,告示名称,販売名,レセプト電算処理システム医薬品名,規格単位,"
      "包装形態,包装単位数,包装単位単位,包装総量数,包装総量単位,区分,製造会社,販売会社,更新区分,更新年月日,"
      "販売包装単位コード\n";
  int product = 1000000;
  for (const Drug& d : dispensed) {
    ++product;
    const Packaging p = packaging_of(d);
    const int packages = 1 + static_cast<int>(rng.below(3));
    const bool external = d.form->form == Form::ointment || d.form->form == Form::patch ||
                          d.form->form == Form::eye_drop || d.form->form == Form::inhaler;
    for (int k = 0; k < packages; ++k) {
      const int total = p.totals[static_cast<std::size_t>(k)];
      const std::string hot13 = fmt("{}01{:02}01", product, k + 1);
      const std::string jan = fmt("49{:011}", static_cast<std::uint64_t>(product) * 10 + k);
      // A GTIN-14 (indicator 1, GS1 Japan prefix 49, check digit) that a
      // GS1 DataBar Limited symbol can carry, distinct for each package.
      const std::string gtin = rng.chance(20) ? "" : gtin14(fmt("149{:010}", static_cast<std::uint64_t>(product) * 10 + k));
      hot += fmt("{},{},01,{:02},01,{},{},{},{},,{},{},{},{},{},{},{},{},{},{},テスト製薬,テスト製薬,1,20260401,{}\n",
                 hot13, product, k + 1, jan, d.yj, d.yj, d.code, d.name, d.name, d.name,
                 fmt("1{}", d.form->unit), p.form, p.per_sheet, d.form->unit, total, d.form->unit,
                 external ? "外" : "内", gtin);
      ++out.hot_rows;
    }
  }
  out.hot_member = "MEDIS20260531_h.txt";
  out.hot_zip = "hot_master/h20260531_h.zip";
  const std::string hot_bytes = to_crlf_cp932(hot, ok);
  const std::array<ZipEntryToWrite, 2> entries{
      {{"readme.txt", "HOT code master (generated)\r\n", 1780000000}, {out.hot_member, hot_bytes, 1780000000}}};
  std::filesystem::remove(out_dir / out.hot_zip, ec);
  if (!write_zip_file(out_dir / out.hot_zip, entries)) return std::unexpected("cannot write the package master ZIP");
  if (!ok) return std::unexpected("a generated text has no Shift_JIS form");
  return out;
}

}  // namespace tavrel::datagen
