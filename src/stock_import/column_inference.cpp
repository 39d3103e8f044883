/*
 * For each stock field in stock_field_specs, infers the file header that most likely holds it, and
 * converts the resulting column choice to and from JSON. infer_columns normalises headers the same
 * way as the header signature. It scores each header per field from its name: 100 for an exact
 * synonym, otherwise 35 for each keyword it contains. It adds up to 30 for sampled values that
 * pass the field's value test, and keeps the first highest total. The total sets the confidence
 * and the reason. Non-missing picks fill the mapping, and unmapped required fields or
 * low-confidence picks add warnings. mapping_fields ties each JSON key to its mapping member, so
 * the writer, the reader and the key lookup share one list.
 */
#include "stock_import/column_inference.hpp"

#include <algorithm>

#include "platform/text.hpp"
#include "records/drug_codes.hpp"
#include "stock_import/stock_numbers.hpp"

namespace tavrel::stock_import {

namespace {

// Only the first 20 rows are sampled. An exact name alone reaches high confidence (100). Value
// support alone gives at most 30, which is only low confidence.
constexpr std::size_t kSampleRows = 20;
constexpr unsigned kExactScore = 100;
constexpr unsigned kKeywordScore = 35;
constexpr unsigned kValueScoreMax = 30;

constexpr std::string_view kReasonExact = "ヘッダー名が一致しました。";
constexpr std::string_view kReasonNameAndValues = "ヘッダー名と値の傾向から推定しました。";
constexpr std::string_view kReasonWeak = "値の傾向から弱く推定しました。";
constexpr std::string_view kReasonNone = "候補がありません。";

enum class ValueTest { text, number, yj_code, nine_digits };

// The names compared here must equal keys in stock_field_specs; any other field falls back to the
// text test.
ValueTest value_test_of(std::string_view field) {
  if (field == "currentStockQuantity" || field == "stockValue") return ValueTest::number;
  if (field == "yjCode") return ValueTest::yj_code;
  if (field == "receiptCode") return ValueTest::nine_digits;
  return ValueTest::text;
}

bool passes(ValueTest test, const std::string& value) {
  switch (test) {
    // Thousands separators are removed before parsing, so "1,234" passes as 1234.
    case ValueTest::number: {
      std::string digits;
      digits.reserve(value.size());
      for (char c : value) {
        if (c != ',') digits += c;
      }
      return read_float_text(trim_unicode(digits)).has_value();
    }
    case ValueTest::yj_code:
      return is_yj_code(value);
    // This test passes only when the trimmed value has exactly nine ASCII digits.
    case ValueTest::nine_digits: {
      const auto t = trim_unicode(value);
      return t.size() == 9 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    case ValueTest::text:
      // A value passes when any byte is not an ASCII digit, so "12345" fails while any value with
      // non-ASCII text passes.
      return std::any_of(value.begin(), value.end(), [](char c) { return c < '0' || c > '9'; });
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

// The same normalisation as the header signature's.
std::string normalize(std::string_view text) { return normalize_header(text); }

// Examples: an exact name scores at least 100, which is high. Two keyword hits (70), or one hit
// plus 20 value points (55), are medium. One hit alone (35) is low. A total of 29 or less is
// missing.
ColumnConfidence confidence_of(unsigned total) {
  if (total >= 90) return ColumnConfidence::high;
  if (total >= 55) return ColumnConfidence::medium;
  if (total >= 30) return ColumnConfidence::low;
  return ColumnConfidence::missing;
}

// Only the first "{}" is replaced; a pattern without one is returned unchanged.
std::string replace_braces(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

SafeWarning inference_warning(std::string message) {
  return SafeWarning{WarningCode::file_skipped, std::move(message), std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

const std::vector<StockFieldSpec>& stock_field_specs() {
  // The table is built once. Its order fixes the order of candidates, warnings and mapping
  // updates. Synonyms must match a whole normalised header, while keywords only need to appear
  // within it.
  static const std::vector<StockFieldSpec> specs = {
      {"drugName", "医薬品名", {"薬品名", "医薬品名", "販売名", "品名"}, {"薬品", "医薬品", "販売名", "品名"}, true},
      {"currentStockQuantity", "現在庫数", {"在庫量", "現在庫", "在庫数", "在庫数量"}, {"在庫"}, true},
      {"stockUnit", "在庫単位", {"単位", "在庫単位"}, {"単位"}, true},
      {"yjCode", "YJ/個別医薬品コード", {"ＹＪコード", "YJコード", "個別医薬品コード"}, {"yj", "ｙｊ", "個別医薬品"}, false},
      {"receiptCode",
       "レセプト電算コード",
       {"レセプト電算コード", "レセ電コード", "レセプト電算処理システムコード"},
       {"レセプト電算", "レセ電"},
       false},
      {"dosageForm", "剤型", {"剤型", "剤形"}, {"剤型", "剤形"}, false},
      {"genericName", "一般名", {"一般名称", "一般名"}, {"一般"}, false},
      {"stockValue", "在庫金額", {"在庫原価額", "在庫金額", "在庫薬価額"}, {"在庫原価", "在庫金額", "在庫薬価"}, false},
      {"supplier", "発注先", {"発注先", "仕入先", "卸"}, {"発注", "仕入", "卸"}, false},
      {"shelfLocation", "棚位置", {"棚１", "棚1", "棚", "棚位置"}, {"棚"}, false},
      {"lastStockDate", "棚卸日", {"棚卸日", "在庫日", "最終棚卸日"}, {"棚卸日", "在庫日"}, false},
  };
  return specs;
}

namespace {

// The mapping's fields in table order, next to their JSON keys.
template <class Mapping>
auto mapping_fields(Mapping& m) {
  // Every key of stock_field_specs must appear here, because required_missing dereferences what
  // mapping_field returns for it. With a const mapping, the member pointers come out const.
  return std::array{
      std::pair{std::string_view("drugName"), &m.drug_name},
      std::pair{std::string_view("currentStockQuantity"), &m.current_stock_quantity},
      std::pair{std::string_view("stockUnit"), &m.stock_unit},
      std::pair{std::string_view("yjCode"), &m.yj_code},
      std::pair{std::string_view("receiptCode"), &m.receipt_code},
      std::pair{std::string_view("dosageForm"), &m.dosage_form},
      std::pair{std::string_view("genericName"), &m.generic_name},
      std::pair{std::string_view("stockValue"), &m.stock_value},
      std::pair{std::string_view("supplier"), &m.supplier},
      std::pair{std::string_view("shelfLocation"), &m.shelf_location},
      std::pair{std::string_view("lastStockDate"), &m.last_stock_date},
  };
}

}  // namespace

void write_json(JsonWriter& w, const StockColumnMapping& m) {
  w.begin_object();
  for (const auto& [key, field] : mapping_fields(m)) write_field(w, key, *field);
  w.end_object();
}

}  // namespace tavrel::stock_import

namespace tavrel {
template <>
Result<stock_import::StockColumnMapping> read_json<stock_import::StockColumnMapping>(const Json& j) {
  using namespace stock_import;
  ObjectReader r(j, "StockColumnMapping");
  StockColumnMapping m;
  // Every key is optional, so a key missing from the JSON leaves its field empty.
  for (const auto& [key, field] : mapping_fields(m)) r.optional(key, *field);
  return r.finish(std::move(m));
}
}  // namespace tavrel

namespace tavrel::stock_import {

std::optional<std::string>* mapping_field(StockColumnMapping& mapping, std::string_view key) {
  for (const auto& [name, field] : mapping_fields(mapping)) {
    if (name == key) return field;
  }
  return nullptr;
}

const std::optional<std::string>* mapping_field(const StockColumnMapping& mapping, std::string_view key) {
  for (const auto& [name, field] : mapping_fields(mapping)) {
    if (name == key) return field;
  }
  return nullptr;
}

void apply_mapping(StockColumnMapping& mapping, std::string_view key, std::optional<std::string> header) {
  if (auto* field = mapping_field(mapping, key)) *field = std::move(header);
}

std::vector<std::string> required_missing(const StockColumnMapping& mapping) {
  std::vector<std::string> labels;
  for (const auto& spec : stock_field_specs()) {
    if (!spec.required) continue;
    const auto* field = mapping_field(mapping, spec.key);
    // A null field and an empty header text both count as missing.
    if (!*field || (*field)->empty()) labels.emplace_back(spec.label);
  }
  return labels;
}

// The argument only selects this overload; the table pairs each confidence with its JSON text.
std::span<const std::pair<ColumnConfidence, std::string_view>> json_names(ColumnConfidence) {
  static constexpr std::array<std::pair<ColumnConfidence, std::string_view>, 4> names{{
      {ColumnConfidence::high, "high"},
      {ColumnConfidence::medium, "medium"},
      {ColumnConfidence::low, "low"},
      {ColumnConfidence::missing, "missing"},
  }};
  return names;
}

void write_json(JsonWriter& w, const StockColumnCandidate& c) {
  w.begin_object();
  write_field(w, "field", c.field);
  write_field(w, "label", c.label);
  write_field(w, "required", c.required);
  write_field(w, "header", c.header);
  write_field(w, "confidence", c.confidence);
  write_field(w, "reason", c.reason);
  w.end_object();
}

void write_json(JsonWriter& w, const StockColumnInference& i) {
  w.begin_object();
  write_field(w, "headerSignature", i.header_signature);
  write_field(w, "mapping", i.mapping);
  write_field(w, "candidates", i.candidates);
  write_field(w, "warnings", i.warnings);
  w.end_object();
}

// Rows without this header or with a blank value are not sampled. The score uses integer division:
// 7 passing of 10 sampled gives 7×30/10 = 21, and 2 of 3 gives 20. No sampled value gives 0.
unsigned value_score(std::string_view field, const std::string& header, const std::vector<StockRow>& rows) {
  const ValueTest test = value_test_of(field);
  unsigned sampled = 0;
  unsigned passing = 0;
  const std::size_t limit = std::min(rows.size(), kSampleRows);
  for (std::size_t r = 0; r < limit; ++r) {
    // Rows are keyed by the header text as read, not the normalised one, so callers pass the
    // original header.
    auto it = rows[r].find(header);
    if (it == rows[r].end() || is_blank(it->second)) continue;
    ++sampled;
    if (passes(test, it->second)) ++passing;
  }
  return sampled == 0 ? 0 : passing * kValueScoreMax / sampled;
}

StockColumnInference infer_columns(const std::vector<std::string>& headers, const std::vector<StockRow>& rows,
                                   std::string header_signature) {
  StockColumnInference result;
  result.header_signature = std::move(header_signature);
  std::vector<std::string> normalized_headers;
  normalized_headers.reserve(headers.size());
  for (const auto& h : headers) normalized_headers.push_back(normalize(h));

  for (const auto& spec : stock_field_specs()) {
    std::vector<std::string> synonyms, keywords;
    // Synonyms and keywords go through the same normalisation as the headers, so "YJコード" and a
    // header "yjコード" compare equal. Full-width letters are left unchanged.
    for (auto s : spec.synonyms) synonyms.push_back(normalize(s));
    for (auto k : spec.keywords) keywords.push_back(normalize(k));

    std::optional<std::size_t> best;
    unsigned best_total = 0;
    std::string_view best_reason = kReasonNone;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const std::string& h = normalized_headers[i];
      const bool exact = std::find(synonyms.begin(), synonyms.end(), h) != synonyms.end();
      unsigned header_score = 0;
      // An exact match takes no keyword points. Without one, each contained keyword adds 35; for
      // example, "現在庫数量" for the stock quantity contains "在庫" once, giving 35 before value points.
      if (exact) {
        header_score = kExactScore;
      } else {
        for (const auto& k : keywords) {
          if (h.find(k) != std::string::npos) header_score += kKeywordScore;
        }
      }
      const unsigned total = header_score + value_score(spec.key, headers[i], rows);
      // The first header always becomes best, even at a total of 0, and later headers replace it
      // only with a strictly higher total, so ties go to the earliest column.
      if (!best || total > best_total) {
        best = i;
        best_total = total;
        // Values give at most 30, so a non-exact total of 40 or more needs at least one keyword
        // hit.
        best_reason = exact ? kReasonExact : total >= 40 ? kReasonNameAndValues : kReasonWeak;
      }
    }

    StockColumnCandidate candidate;
    candidate.field = std::string(spec.key);
    candidate.label = std::string(spec.label);
    candidate.required = spec.required;
    // best is empty only when the file has no headers; the field is then missing with the "no
    // candidate" reason.
    candidate.confidence = best ? confidence_of(best_total) : ColumnConfidence::missing;
    candidate.reason = std::string(best_reason);
    // A header is set only at a total of 30 or more; below that the field stays unmapped.
    if (candidate.confidence != ColumnConfidence::missing) candidate.header = headers[*best];

    // A required field picked at low confidence has a header, so it gets the low-confidence
    // warning instead of the missing one.
    if (spec.required && !candidate.header) {
      result.warnings.push_back(inference_warning(replace_braces("必須カラム「{}」を推定できませんでした。", spec.label)));
    } else if (candidate.confidence == ColumnConfidence::low) {
      result.warnings.push_back(
          inference_warning(replace_braces("カラム「{}」の推定信頼度が低いです。確認してください。", spec.label)));
    }
    apply_mapping(result.mapping, spec.key, candidate.header);
    result.candidates.push_back(std::move(candidate));
  }
  return result;
}

}  // namespace tavrel::stock_import
