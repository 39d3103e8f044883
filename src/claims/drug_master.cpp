/*
 * Reads the drug master into a map keyed by the nine-digit claims drug code. load_drug_master
 * checks that the file exists and reads it within a size limit. When the name ends in zip it takes
 * a CSV entry from the archive instead. It then decodes the text, refuses it above a line limit
 * and parses it row by row. Each failure returns an Error naming the master file. Rows that repeat
 * a code are merged into one entry, and the unit-code field is turned into a name through two
 * fixed tables.
 */
#include "claims/drug_master.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/csv.hpp"
#include "platform/file_limits.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/zip_archive.hpp"
#include "platform/encoding.hpp"
#include "platform/paths.hpp"
#include "records/drug_codes.hpp"

namespace tavrel {

namespace {

// Zero-based CSV field positions of the code, name, unit code and YJ code in a master row.
constexpr std::size_t kCodeField = 2;
constexpr std::size_t kNameField = 4;
constexpr std::size_t kUnitField = 7;
constexpr std::size_t kYjField = 31;

// Unit names by unit code; codes 61 to 100 and 152 have none.
constexpr std::array<std::string_view, 60> kUnitNames1To60{
    "分", "回", "種", "箱", "巻", "枚", "本", "組", "セット", "個",
    "裂", "方向", "トローチ", "アンプル", "カプセル", "錠", "丸", "包", "瓶", "袋",
    "瓶（袋）", "管", "シリンジ", "回分", "テスト分", "ガラス筒", "桿錠", "単位", "万単位", "フィート",
    "滴", "mg", "g", "Kg", "cc", "mL", "L", "mLV", "バイアル", "cm",
    "cm2", "m", "μCi", "mCi", "μg", "管（瓶）", "筒", "GBq", "MBq", "KBq",
    "キット", "国際単位", "患者当り", "気圧", "缶", "手術当り", "容器", "mL（g）", "ブリスター", "シート",
};
constexpr std::array<std::string_view, 62> kUnitNames101To162{
    "分画", "染色", "種類", "株", "菌株", "照射", "臓器", "件", "部位", "肢",
    "局所", "種目", "スキャン", "コマ", "処理", "指", "歯", "面", "側", "個所",
    "日", "椎間", "筋", "菌種", "項目", "箇所", "椎弓", "食", "根管", "3分の1顎",
    "月", "入院初日", "入院中", "退院時", "初回", "口腔", "顎", "週", "窩洞", "神経",
    "一連", "2週", "2月", "3月", "4月", "6月", "12月", "5年", "妊娠中", "検査当り",
    "1疾患当り", "", "装置", "1歯1回", "1口腔1回", "床", "1顎1回", "椎体", "初診時", "1分娩当り",
    "2年", "年度",
};

bool is_nine_digit_code(std::string_view text) {
  return text.size() == 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// For example " 0033 " trims to "0033", loses its zeros to "33" and gives entry 33 of the first
// table. "0+5" becomes "+5", then "5". "000" or "" gives "" at once, and "00-3" stops at the '-'
// check before from_chars.
std::string_view drug_master_unit_name(std::string_view unit_field) {
  std::string_view digits = trim_unicode(unit_field);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return {};  // empty or only zeros
  digits.remove_prefix(first);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return {};
  unsigned long code = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // Text after the number, such as "12a", or a value too large for unsigned long gives no name.
  if (ec != std::errc() || end != digits.data() + digits.size()) return {};
  if (code >= 1 && code <= 60) return kUnitNames1To60[code - 1];
  if (code >= 101 && code <= 162) return kUnitNames101To162[code - 101];
  return {};
}

Result<std::optional<DrugMaster>> load_drug_master(const std::optional<std::string>& path) {
  if (!path) return std::optional<DrugMaster>();
  const std::filesystem::path master_path(*path);
  const std::string file_name = basename(master_path);
  // Every failure below carries the master's file name so the caller can say which file failed.
  auto fail = [&](ErrorCode code, std::string_view message) {
    return std::unexpected(Error{code, std::string(message), file_name});
  };

  if (!path_exists(master_path)) return fail(ErrorCode::file_not_found, "医薬品マスターが見つかりません。");
  auto bytes = read_file(master_path, file_limits::master_file);
  if (!bytes) return fail(ErrorCode::read_failed, "医薬品マスターを読み取れませんでした。");

  std::string csv_bytes;
  const std::string extension = path_extension(master_path);
  // The extension must be exactly three characters that read "zip" in any case; any other file is
  // taken as CSV as it stands.
  if (extension.size() == 3 && ends_with_ascii_case_insensitive(extension, "zip")) {
    constexpr std::string_view kZipMessage = "医薬品マスターZIPを解析できませんでした。";
    auto archive = ZipArchive::open(std::move(*bytes));
    if (!archive) return fail(ErrorCode::parse_failed, kZipMessage);
    auto chosen = choose_zip_entry(*archive, [](std::string_view name) {
      return ends_with_ascii_case_insensitive(name, ".csv") ? ZipPick::take : ZipPick::pass;
    });
    // This fails both when the entry choice itself fails and when it picks no entry.
    if (!chosen || !*chosen) return fail(ErrorCode::parse_failed, kZipMessage);
    auto content = archive->entry_content(**chosen, file_limits::zip_member_bytes);
    if (!content) return fail(ErrorCode::parse_failed, kZipMessage);
    csv_bytes = std::move(*content);
  } else {
    csv_bytes = std::move(*bytes);
  }

  auto decoded = decode_bytes(csv_bytes);
  if (!decoded) {
    return fail(ErrorCode::encoding_detection_failed, "医薬品マスターの文字コードを判定できませんでした。");
  }
  // Releases the raw bytes before parsing, so the undecoded copy and the parsed map are not held
  // together.
  csv_bytes = std::string();

  // The line limit is checked on the whole decoded text before any row is parsed, so an oversized
  // master builds no partial map.
  if (count_lines(decoded->text) > file_limits::master_lines) {
    return fail(ErrorCode::parse_failed, "医薬品マスターの行数が多すぎるため読み込めませんでした。");
  }

  DrugMaster master;
  CsvReader reader(decoded->text);
  CsvRecord row;
  for (;;) {
    auto read = reader.next(row);
    if (!read) return fail(ErrorCode::parse_failed, "医薬品マスターCSVを解析できませんでした。");
    if (!*read) break;
    // The unit field is index 7, so a row needs eight fields. Field 31 is optional and only read
    // when present and shaped like a YJ code.
    if (row.size() < 8) continue;
    const std::string_view code = trim_unicode(row[kCodeField]);
    if (!is_nine_digit_code(code)) continue;
    const std::string_view name = trim_unicode(row[kNameField]);
    const std::string_view unit = drug_master_unit_name(row[kUnitField]);
    std::string_view yj;
    if (row.size() > kYjField) {
      const std::string_view candidate = trim_unicode(row[kYjField]);
      if (is_yj_code(candidate)) yj = candidate;
    }

    // The map uses std::less<>, so the code is looked up as a string_view without building a
    // string.
    auto it = master.find(code);
    if (it == master.end()) {
      it = master.emplace(std::string(code), DrugMasterEntry{std::string(code), std::string(name),
                                                             std::string(unit), {}})
               .first;
    } else {
      // A name or unit once set stays; an empty one is filled by a later row.
      if (it->second.drug_name.empty()) it->second.drug_name = std::string(name);
      if (it->second.unit_name.empty()) it->second.unit_name = std::string(unit);
    }
    // Each new YJ code is appended and the list sorted again, which keeps the codes distinct and
    // in byte order however the rows arrive.
    auto& yj_codes = it->second.yj_codes;
    if (!yj.empty() && std::find(yj_codes.begin(), yj_codes.end(), yj) == yj_codes.end()) {
      yj_codes.emplace_back(yj);
      std::sort(yj_codes.begin(), yj_codes.end());
    }
  }
  return std::optional<DrugMaster>(std::move(master));
}

}  // namespace tavrel
