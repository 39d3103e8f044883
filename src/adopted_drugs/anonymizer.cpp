/*
 * Turns parsed claims files into adopted-drug rows, then folds those rows again in two later
 * stages. build_adopted_drug_rows groups drug usages by claims drug code, looks each code up in
 * the optional drug master and collects warnings. merge_adopted_drug_rows and
 * deduplicate_adopted_drug_rows_by_yj fold rows through AdoptedDrugRowAggregate: from_row, then
 * merge for every row, then into_row. Each stage ends by stamping one judgement period label,
 * computed over all of its rows, on every row.
 */
#include "adopted_drugs/anonymizer.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>

#include "platform/clock.hpp"
#include "platform/text.hpp"

namespace tavrel {

namespace {

using YearMonth = std::pair<std::int32_t, std::uint32_t>;

// Upper-cases with ICU's root locale, so the result does not depend on the user's locale and
// non-ASCII letters are mapped as well.
std::string to_upper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

SafeWarning warning(WarningCode code, std::string_view message, std::optional<std::uint64_t> count = std::nullopt) {
  return SafeWarning{code, std::string(message), std::nullopt, std::nullopt, count};
}

// Every row gets the same label, taken from the earliest first month and the latest last month
// across the whole vector, so this must run only after all rows of a stage exist.
void stamp_period(std::vector<AdoptedDrugRow>& rows) {
  const std::string label = judgement_period_for_rows(rows);
  for (auto& row : rows) row.judgement_period = label;
}

// Keys for code-less usages count the existing groups, so each code-less usage starts a group of
// its own and two of them never merge; with 3 groups the key is "__missing_code__4".
std::string missing_code_key(std::size_t group_count) { return "__missing_code__" + std::to_string(group_count + 1); }

// Matches the mark in full-width or in ASCII parentheses.
bool has_selected_mark(std::string_view name) {
  return name.find("（選）") != std::string_view::npos || name.find("(選)") != std::string_view::npos;
}

// Set of month texts and file names of one claims drug code.
struct DrugAggregate {
  std::string drug_code;
  // Ordered as plain strings; build takes the first and last element as the seen months, so month
  // texts rank correctly only if they share one format.
  std::set<std::string> months;
  // Distinct file names; its size becomes the row's source_file_count.
  std::set<std::string> files;
  double quantity_sum = 0;
  // Tells a real sum of zero apart from having no quantities at all.
  bool has_quantity = false;
};

}  // namespace

// Accepts "2024-03" and "202403" alike; every hyphen anywhere is dropped, so "20-24-03" passes
// too. Five or seven digits, any non-digit, or month 00 or 13 give nothing.
std::optional<YearMonth> normalize_yyyymm(std::string_view text) {
  std::string digits;
  for (char c : trim_unicode(text)) {
    if (c != '-') digits.push_back(c);
  }
  if (digits.size() != 6) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // std::stoi cannot throw here because exactly six ASCII digits were checked above.
  const std::int32_t year = std::stoi(digits.substr(0, 4));
  const auto month = static_cast<std::uint32_t>(std::stoi(digits.substr(4, 2)));
  if (month < 1 || month > 12) return std::nullopt;
  return YearMonth{year, month};
}

std::set<std::string> normalized_yj_codes(const std::vector<std::string>& codes) {
  std::set<std::string> out;
  for (const auto& code : codes) {
    std::string upper = to_upper(trim_unicode(code));
    if (!upper.empty()) out.insert(std::move(upper));
  }
  return out;
}

std::string judgement_period_for_rows(const std::vector<AdoptedDrugRow>& rows) {
  std::optional<YearMonth> earliest;
  std::optional<YearMonth> latest;
  for (const auto& row : rows) {
    if (auto first = normalize_yyyymm(row.first_seen_month); first && (!earliest || *first < *earliest)) {
      earliest = first;
    }
    if (auto last = normalize_yyyymm(row.last_seen_month); last && (!latest || *last > *latest)) latest = last;
  }
  if (!earliest || !latest) return std::string(kUnknownJudgementPeriod);
  // With earliest 2024-01 and latest 2024-03, d is 2 and months is 3, giving the three-month
  // label; a latest month before the earliest clamps d to 0, which counts as one month.
  const std::int64_t d = (static_cast<std::int64_t>(latest->first) - earliest->first) * 12 +
                         (static_cast<std::int64_t>(latest->second) - static_cast<std::int64_t>(earliest->second));
  const std::int64_t months = std::max<std::int64_t>(d, 0) + 1;
  if (months <= 1) return "直近1か月";
  if (months <= 3) return "直近3か月";
  if (months <= 6) return "直近6か月";
  return "それ以上";
}

// Copies only identity fields; months, file count and quantity stay empty or zero, so the
// merge(row) that callers run right after adds that row exactly once.
AdoptedDrugRowAggregate AdoptedDrugRowAggregate::from_row(const AdoptedDrugRow& row) {
  AdoptedDrugRowAggregate a;
  a.drug_code = row.drug_code;
  a.drug_name = row.drug_name;
  a.index = row.index;
  a.unit = row.unit;
  a.yj_codes.insert(row.yj_codes.begin(), row.yj_codes.end());
  return a;
}

void AdoptedDrugRowAggregate::merge(const AdoptedDrugRow& row) {
  yj_codes.insert(row.yj_codes.begin(), row.yj_codes.end());

  // A selected-brand name gives way to the first unmarked one.
  const std::string_view current = trim_unicode(drug_name);
  const std::string_view candidate = trim_unicode(row.drug_name);
  // A name that trims to empty never wins; "X（選）" is replaced by "X", while two marked or two
  // unmarked names keep the current one.
  if (!candidate.empty() && (current.empty() || (has_selected_mark(current) && !has_selected_mark(candidate)))) {
    drug_name = row.drug_name;
  }
  // Index and unit keep the first non-empty value seen.
  if (index.empty()) index = row.index;
  if (unit.empty()) unit = row.unit;

  const auto mine_first = normalize_yyyymm(first_seen_month);
  const auto row_first = normalize_yyyymm(row.first_seen_month);
  // A month text that does not normalize is never kept: an invalid own month is replaced by the
  // row's valid one or cleared.
  if (mine_first) {
    if (row_first && *row_first < *mine_first) first_seen_month = row.first_seen_month;
  } else {
    first_seen_month = row_first ? row.first_seen_month : std::string();
  }
  const auto mine_last = normalize_yyyymm(last_seen_month);
  const auto row_last = normalize_yyyymm(row.last_seen_month);
  if (mine_last) {
    if (row_last && *row_last > *mine_last) last_seen_month = row.last_seen_month;
  } else {
    last_seen_month = row_last ? row.last_seen_month : std::string();
  }

  // Counts are added, so one file that appears in two merged rows is counted twice.
  source_file_count += row.source_file_count;
  if (row.total_dispensed_quantity) {
    quantity_sum += *row.total_dispensed_quantity;
    has_quantity = true;
  }
}

AdoptedDrugRow AdoptedDrugRowAggregate::into_row(bool include_quantity_stats, const std::string& generated_at,
                                                 std::string_view app_version) const {
  AdoptedDrugRow row;
  row.drug_code = drug_code;
  row.yj_codes.assign(yj_codes.begin(), yj_codes.end());
  row.drug_name = drug_name;
  row.index = index;
  row.unit = unit;
  row.adopted = true;
  row.first_seen_month = first_seen_month;
  row.last_seen_month = last_seen_month;
  // Reports at least 1 even when every input carried 0.
  row.source_file_count = std::max<std::uint64_t>(source_file_count, 1);
  // The quantity is set only when the flag is on and at least one input had a quantity.
  if (has_quantity && include_quantity_stats) row.total_dispensed_quantity = quantity_sum;
  row.quantity_stats_included = include_quantity_stats;
  row.generated_by = std::string(kGeneratedBy);
  row.generated_at = generated_at;
  row.app_version = std::string(app_version);
  return row;
}

AdoptedRows build_adopted_drug_rows(const std::vector<ParsedReceiptFile>& files,
                                    const std::optional<DrugMaster>& drug_master, bool include_quantity_stats,
                                    std::string_view app_version) {
  AdoptedRows out;
  if (!drug_master) {
    out.warnings.push_back(warning(WarningCode::drug_master_not_configured,
                                   "医薬品マスターが未設定のため、医薬品名とYJ/個別医薬品コードは空欄で出力します。"));
  }
  std::map<std::string, DrugAggregate> groups;
  std::uint64_t usage_count = 0;
  for (const auto& file : files) {
    for (const auto& usage : file.drug_usages) {
      ++usage_count;
      // Usages of one code, from any file or month, all fall into the same group.
      const std::string key = usage.drug_code.empty() ? missing_code_key(groups.size()) : usage.drug_code;
      auto [it, created] = groups.try_emplace(key);
      if (created) it->second.drug_code = usage.drug_code;
      DrugAggregate& group = it->second;
      if (usage.month) group.months.insert(*usage.month);
      group.files.insert(usage.file_name);
      if (usage.quantity) {
        group.quantity_sum += *usage.quantity;
        group.has_quantity = true;
      }
    }
  }

  const std::string generated_at = now_rfc3339();
  std::set<std::string> missing_codes;
  for (const auto& [key, group] : groups) {
    const DrugMasterEntry* entry = nullptr;
    if (drug_master) {
      auto found = drug_master->find(group.drug_code);
      if (found != drug_master->end()) {
        entry = &found->second;
      } else if (!group.drug_code.empty()) {
        missing_codes.insert(group.drug_code);
      }
    }
    AdoptedDrugRow row;
    row.drug_code = group.drug_code;
    if (entry) {
      row.yj_codes = entry->yj_codes;
      row.drug_name = entry->drug_name;
      row.unit = entry->unit_name;
    }
    row.adopted = true;
    if (!group.months.empty()) {
      row.first_seen_month = *group.months.begin();
      row.last_seen_month = *group.months.rbegin();
    }
    row.source_file_count = group.files.size();
    if (include_quantity_stats && group.has_quantity) row.total_dispensed_quantity = group.quantity_sum;
    row.quantity_stats_included = include_quantity_stats;
    row.generated_by = std::string(kGeneratedBy);
    row.generated_at = generated_at;
    row.app_version = std::string(app_version);
    out.rows.push_back(std::move(row));
  }
  stamp_period(out.rows);

  if (!include_quantity_stats) {
    out.warnings.push_back(
        warning(WarningCode::quantity_stats_disabled, "数量統計は無効です。数量列は空欄で出力します。"));
  }
  if (!missing_codes.empty()) {
    out.warnings.push_back(
        warning(WarningCode::drug_master_not_found,
                "医薬品マスターに存在しない薬剤コードがあります。医薬品名とYJ/個別医薬品コードは空欄で出力します。",
                missing_codes.size()));
  }
  // The count is usages folded into an existing row, duplicates inside one file included; 5 usages
  // of 3 codes report 2.
  if (usage_count > out.rows.size()) {
    out.warnings.push_back(warning(WarningCode::duplicate_drug_merged,
                                   "複数ファイル内で重複した医薬品コードを1行に統合しました。",
                                   usage_count - out.rows.size()));
  }
  return out;
}

AdoptedRows merge_adopted_drug_rows(const std::vector<AdoptedDrugRow>& current,
                                    const std::vector<AdoptedDrugRow>& saved, bool include_quantity_stats,
                                    std::string_view app_version) {
  // With no saved rows the current rows come back unchanged: no warnings, no new timestamp and no
  // re-stamped period.
  if (saved.empty()) return AdoptedRows{current, {}};
  std::map<std::string, AdoptedDrugRowAggregate> groups;
  auto file = [&](const AdoptedDrugRow& row) {
    const std::string key = row.drug_code.empty() ? missing_code_key(groups.size()) : row.drug_code;
    auto it = groups.find(key);
    if (it == groups.end()) it = groups.emplace(key, AdoptedDrugRowAggregate::from_row(row)).first;
    it->second.merge(row);
  };
  // Current rows are filed first, so their index and unit win, being the first non-empty values.
  for (const auto& row : current) file(row);
  for (const auto& row : saved) file(row);

  AdoptedRows out;
  const std::string generated_at = now_rfc3339();
  for (const auto& [key, group] : groups)
    out.rows.push_back(group.into_row(include_quantity_stats, generated_at, app_version));
  stamp_period(out.rows);
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const AdoptedDrugRow& a, const AdoptedDrugRow& b) { return a.drug_code < b.drug_code; });

  out.warnings.push_back(warning(WarningCode::saved_conversion_data_merged,
                                 "保存済み変換データを今回の薬剤別集計に統合しました。", saved.size()));
  // Each input row is one unit; 4 current and 3 saved rows merged into 5 rows report 2.
  const std::uint64_t inputs = current.size() + saved.size();
  if (inputs != out.rows.size()) {
    // More rows than inputs cannot happen; the difference is reported as it is.
    const std::uint64_t made = out.rows.size();
    out.warnings.push_back(warning(WarningCode::duplicate_drug_merged,
                                   "保存済みデータまたは選択ファイル内で重複した医薬品コードを1行に統合しました。",
                                   inputs > made ? inputs - made : made - inputs));
  }
  return out;
}

AdoptedRows deduplicate_adopted_drug_rows_by_yj(const std::vector<AdoptedDrugRow>& rows, bool include_quantity_stats,
                                                std::string_view app_version) {
  std::map<std::string, AdoptedDrugRowAggregate> groups;
  std::uint64_t units = 0;
  auto file = [&](const std::string& key, const AdoptedDrugRow& row) {
    auto it = groups.find(key);
    if (it == groups.end()) it = groups.emplace(key, AdoptedDrugRowAggregate::from_row(row)).first;
    it->second.merge(row);
    ++units;
  };
  for (const auto& row : rows) {
    const auto codes = normalized_yj_codes(row.yj_codes);
    if (!codes.empty()) {
      // A row with two YJ codes is split into two single-code rows, so its file count and quantity
      // are added into both groups.
      for (const auto& code : codes) {
        AdoptedDrugRow copy = row;
        copy.yj_codes = {code};
        file("yj:" + code, copy);
      }
      continue;
    }
    // The prefixes keep YJ, drug-code and name keys apart, so a drug code equal to some name never
    // merges with it.
    const std::string_view code = trim_unicode(row.drug_code);
    const std::string_view name = trim_unicode(row.drug_name);
    if (!code.empty()) {
      file("drug_code:" + std::string(code), row);
    } else if (!name.empty()) {
      file("name:" + std::string(name), row);
    } else {
      // Keyed by the group count, so every row without YJ code, drug code or name stays alone.
      file("missing:" + std::to_string(groups.size()), row);
    }
  }

  AdoptedRows out;
  const std::string generated_at = now_rfc3339();
  for (const auto& [key, group] : groups)
    out.rows.push_back(group.into_row(include_quantity_stats, generated_at, app_version));
  stamp_period(out.rows);
  auto first_key = [](const AdoptedDrugRow& r) -> const std::string& {
    return r.yj_codes.empty() ? r.drug_code : r.yj_codes.front();
  };
  std::stable_sort(out.rows.begin(), out.rows.end(), [&](const AdoptedDrugRow& a, const AdoptedDrugRow& b) {
    const auto& ka = first_key(a);
    const auto& kb = first_key(b);
    if (ka != kb) return ka < kb;
    return a.drug_name < b.drug_name;
  });
  // units counts each filing, YJ splits included; a two-code row plus a row sharing one of those
  // codes gives 3 units in 2 rows and reports 1.
  if (out.rows.size() < units) {
    out.warnings.push_back(warning(WarningCode::duplicate_drug_merged,
                                   "同一YJ/個別医薬品コードの採用薬候補を1行に統合しました。",
                                   units - out.rows.size()));
  }
  return out;
}

}  // namespace tavrel
