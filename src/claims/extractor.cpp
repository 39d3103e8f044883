#include "claims/extractor.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "claims/drug_classifier.hpp"
#include "records/error_conversion.hpp"
#include "claims/event_deduplication.hpp"
#include "claims/patient_key.hpp"
#include "platform/file_limits.hpp"
#include "platform/csv.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/encoding.hpp"
#include "claims/parser.hpp"
#include "platform/paths.hpp"

namespace tavrel {

namespace {

bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int digits_value(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::optional<Date> make_date(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  Date date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// One field read as a date candidate, or none.
std::optional<Date> date_candidate(std::string_view field) {
  if (field.size() < 6) return std::nullopt;  // trimming only shortens it
  std::string_view t = trim_unicode(field);
  if (t.size() == 8 && all_ascii_digits(t)) {
    return make_date(digits_value(t.substr(0, 4)), digits_value(t.substr(4, 2)), digits_value(t.substr(6, 2)));
  }
  if (t.size() == 7 && all_ascii_digits(t.substr(1))) {
    int offset = 0;
    switch (t[0]) {
      case 'H':
      case 'h': offset = 1988; break;
      case 'R':
      case 'r': offset = 2018; break;
      default: return std::nullopt;
    }
    return make_date(digits_value(t.substr(1, 2)) + offset, digits_value(t.substr(3, 2)), digits_value(t.substr(5, 2)));
  }
  if (t.size() == 6 && all_ascii_digits(t)) {
    return make_date(digits_value(t.substr(0, 2)) + 2018, digits_value(t.substr(2, 2)), digits_value(t.substr(4, 2)));
  }
  return std::nullopt;
}

// The claims month as the search for a row's date reads it: none, else its
// first day (none when it does not read, and then no date counts).
struct MonthBound {
  bool present = false;
  std::optional<Date> start;
};

MonthBound month_bound_of(const std::optional<std::string>& claims_month) {
  if (!claims_month) return {};
  return MonthBound{true, month_start_from_yyyymm(*claims_month)};
}

std::optional<Date> date_in_row(CsvFields fields, const MonthBound& month) {
  if (month.present && !month.start) return std::nullopt;
  for (std::string_view field : fields) {
    auto candidate = date_candidate(field);
    if (!candidate) continue;
    if (!month.present) return candidate;
    const long long distance = days_between(*month.start, *candidate);
    if (distance >= -370 && distance <= 370) return candidate;
  }
  return std::nullopt;
}

// The claims month of an RE line: field 3 without "-", six digits, month 1-12.
std::optional<std::string> claims_month_from_re(CsvFields fields) {
  if (fields.size() < 4) return std::nullopt;
  std::string month;
  for (char c : trim_unicode(fields[3])) {
    if (c != '-') month += c;
  }
  if (month.size() != 6 || !all_ascii_digits(month)) return std::nullopt;
  const int m = digits_value(std::string_view(month).substr(4, 2));
  if (m < 1 || m > 12) return std::nullopt;
  return month;
}

// A decimal real number; none when it does not read or is not finite or is
// negative.
std::optional<double> usable_quantity(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.starts_with('+')) {
    t.remove_prefix(1);
    if (t.starts_with('-') || t.starts_with('+')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (!std::isfinite(value) || value < 0.0) return std::nullopt;
  return value;
}

void append_joined(std::string& out, const std::vector<std::string_view>& parts, std::string_view separator) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
}

struct ProblemCounts {
  std::uint64_t unsupported_lines = 0;
  std::uint64_t missing_drug_codes = 0;
  std::uint64_t missing_dates = 0;
  std::uint64_t missing_days_supplies = 0;
  std::uint64_t missing_quantities = 0;
};

// How many drug lines of each drug code a receipt has had so far. A receipt
// holds a handful of codes: they are looked for one by one, by their shared
// text (equal codes are the same one), and only beyond the first few by hash.
class DrugLineCounts {
 public:
  std::uint64_t count_one(const SharedText& code) {
    for (auto& [seen, count] : counts_) {
      if (seen == code) return ++count;
    }
    if (counts_.size() < kScanned) {
      counts_.emplace_back(code, 1);
      return 1;
    }
    return ++more_[&code.str()];  // a receipt of many codes (or a file without RE lines)
  }
  void clear() {
    counts_.clear();
    if (!more_.empty()) more_.clear();
  }

 private:
  static constexpr std::size_t kScanned = 32;
  std::vector<std::pair<SharedText, std::uint64_t>> counts_;
  std::unordered_map<const std::string*, std::uint64_t> more_;
};

// What one claims file carries from line to line.
struct FileState {
  std::string label;
  std::string patient_key;
  // The keys as the events hold them, made once per RE or CZ line.
  EventKey patient;
  EventKey episode;
  // An RE line's own episode, made only when a drug line needs it before a
  // CZ line gives the next one: its claims month and second field.
  bool re_episode_pending = false;
  std::string re_episode_field;
  std::optional<std::string> claims_month;
  MonthBound month_bound;  // of the claims month, read once
  std::optional<SharedText> event_month;  // the claims month as the events hold it
  std::optional<Date> current_date;
  std::optional<std::int64_t> cz_days_supply;
  std::uint64_t re_ordinal = 0;
  std::uint64_t cz_ordinal = 0;
  DrugLineCounts drug_line_counts;
  // Inside a prescription group (from an SH line to the next SH or RE line)
  // whose dosage-form code is 3 (屯服).
  bool as_needed_group = false;
  ProblemCounts problems;
};

// About how many drug lines the files hold: lines beginning with "IY".
// Growing the event list a step at a time would copy every event several
// times and touch far more fresh memory than the list itself; an estimate
// that falls short only lets it grow.
std::size_t drug_lines_estimate(std::span<const ClaimsText* const> files) {
  std::size_t count = 0;
  for (const ClaimsText* file : files) {
    const std::string_view text(file->text);
    if (text.starts_with("IY")) ++count;
    for (std::size_t at = text.find("\nIY"); at != std::string_view::npos; at = text.find("\nIY", at + 3)) ++count;
  }
  return count;
}

class Extractor {
 public:
  Extractor(const std::optional<DrugMaster>& drug_master, std::span<const std::uint8_t> key)
      : drug_master_(drug_master), hmac_(key) {}

  void read_text(const ClaimsText& claims) {
    ++result_.processed_file_count;
    FileState state;
    state.label = claims.file_name;
    state.patient_key = hmac_.hex({claims.file_name, ":unknown"});
    state.patient = state.patient_key;
    state.episode = state.patient;
    for_each_claims_line(claims.text, [&](std::string_view line) {
      ++result_.line_count;
      handle_line(state, line);
    });
    add_file_warnings(state);
  }

  void reserve_events(std::size_t count) {
    result_.events.reserve(count);
  }

  ExtractionResult finish() && {
    if (!missing_codes_.empty()) {
      result_.warnings.emplace_back(InventoryWarningCode::drug_master_not_found,
                                    "医薬品マスターに存在しない薬剤コードがあります。薬剤名と単位は空欄で表示します。",
                                    std::nullopt, missing_codes_.size());
    }
    return std::move(result_);
  }

 private:
  void handle_line(FileState& s, std::string_view line) {
    const bool read = fields_.read(line).has_value();
    const CsvFields fields = fields_.fields();
    if (!read || fields.empty() || trim_unicode(fields[0]).empty()) {
      ++s.problems.unsupported_lines;
      return;
    }
    const std::string_view type = trim_unicode(fields[0]);
    if (type == "RE") {
      handle_re(s, fields);
      return;
    }
    if (type == "CZ") {
      handle_cz(s, fields);
      return;
    }
    if (!s.current_date) s.current_date = date_in_row(fields, s.month_bound);
    if (type == "SH") {
      s.as_needed_group = fields.size() > 2 && trim_unicode(fields[2]) == "3";
    } else if (type == "IY") {
      handle_iy(s, fields);
    }
  }

  void handle_re(FileState& s, CsvFields fields) {
    s.claims_month = claims_month_from_re(fields);
    s.month_bound = month_bound_of(s.claims_month);
    s.event_month = s.claims_month;
    ++s.re_ordinal;
    material_.clear();
    patient_material_from_re(fields, pieces_);
    append_joined(material_, pieces_, "|");
    if (material_.empty()) material_ = s.label + ":" + std::to_string(s.re_ordinal);
    // A patient has a receipt a month: each one's key is made once.
    auto known = patient_keys_.find(material_);
    if (known == patient_keys_.end()) known = patient_keys_.emplace(material_, hmac_.hex(material_)).first;
    s.patient_key = known->second;
    s.patient = s.patient_key;
    // The month and patient stay until the next RE line.
    s.re_episode_pending = true;
    s.re_episode_field.assign(fields.size() > 1 ? trim_unicode(fields[1]) : std::string_view());
    s.current_date = date_in_row(fields, s.month_bound);
    s.drug_line_counts.clear();
    s.cz_ordinal = 0;
    s.cz_days_supply.reset();
    s.as_needed_group = false;
  }

  void handle_cz(FileState& s, CsvFields fields) {
    s.cz_days_supply = fields.size() >= 6 ? parse_positive_i64(fields[5]) : std::nullopt;
    if (auto date = date_in_row(fields, s.month_bound)) s.current_date = date;
    ++s.cz_ordinal;
    cz_identity_material(fields, pieces_);
    const std::vector<std::string_view>& pieces = pieces_;
    const bool any_value = std::ranges::any_of(pieces, [](std::string_view p) { return !p.empty(); });
    const std::string_view month = s.claims_month ? std::string_view(*s.claims_month) : std::string_view();
    material_.clear();
    if (any_value) {
      material_ += month;
      material_ += ':';
      append_joined(material_, pieces, "|");
    } else {
      material_ += "fallback:";
      material_ += month;
      material_ += ':' + std::to_string(s.re_ordinal) + ':' + std::to_string(s.cz_ordinal);
    }
    s.episode = EventKey::from_digest(hmac_.digest({"cz:", s.patient_key, ":", material_}));
    s.re_episode_pending = false;
  }

  void handle_iy(FileState& s, CsvFields fields) {
    if (fields.size() < 4) {
      ++s.problems.unsupported_lines;
      return;
    }
    // Filled where it stays: an event is large.
    InventoryEvent& e = result_.events.emplace_back();
    const KnownDrug& drug = known_drug(trim_unicode(fields[2]));
    e.drug_code = drug.code;
    if (e.drug_code.empty()) ++s.problems.missing_drug_codes;
    e.drug_line_ordinal = s.drug_line_counts.count_one(e.drug_code);

    if (drug.entry) {
      e.drug_name = drug.name;
      e.unit = drug.unit;
      e.yj_codes = drug.yj_codes;
    }

    const auto quantity = usable_quantity(fields[3]);
    std::optional<std::int64_t> days = s.cz_days_supply;
    for (std::size_t i = 4; !days && i < fields.size(); ++i) {
      auto value = parse_positive_i64(fields[i]);
      if (value && *value <= 180) days = value;
    }
    if (!days) ++s.problems.missing_days_supplies;
    e.days_supply = days;
    if (quantity) {
      // A product that overflows is no quantity at all.
      const double dispensed = days ? *quantity * static_cast<double>(*days) : *quantity;
      if (std::isfinite(dispensed)) e.dispensed_quantity = dispensed;
    }
    if (!e.dispensed_quantity) ++s.problems.missing_quantities;
    if (!s.current_date) ++s.problems.missing_dates;

    const DrugClassification& c = drug.classification;
    e.dosage_form = drug.dosage_form;
    e.is_internal_medicine = c.is_internal_medicine;
    e.is_topical = c.is_topical;
    e.is_acute_candidate = c.is_acute_candidate;
    e.is_chronic_candidate = c.is_chronic_candidate;
    e.is_antibiotic_candidate = c.is_antibiotic_candidate;
    e.is_cold_medicine_candidate = c.is_cold_medicine_candidate;
    e.chronic_eye_drop_candidate = c.chronic_eye_drop_candidate;
    e.inhaler_candidate = c.inhaler_candidate;

    const bool as_needed = is_as_needed(fields) || s.as_needed_group;
    e.usage_type = as_needed ? prn_usage_ : scheduled_usage_text();
    e.is_prn_candidate = as_needed;

    e.patient_key = s.patient;
    if (s.re_episode_pending) {
      const std::string_view month = s.claims_month ? std::string_view(*s.claims_month) : std::string_view();
      s.episode = EventKey::from_digest(
          hmac_.digest({"re-fallback:", s.patient_key, ":", month, ":", s.re_episode_field}));
      s.re_episode_pending = false;
    }
    e.episode_key = s.episode;
    e.receipt_month = s.event_month;
    e.dispensing_date = s.current_date;
  }

  // What a drug code gives every line of it: its master entry (none when the
  // master lacks it or there is none) and the classification of the texts
  // the event takes from that entry.
  struct KnownDrug {
    SharedText code;
    const DrugMasterEntry* entry = nullptr;
    SharedText name;
    SharedText unit;
    SharedCodes yj_codes;
    DrugClassification classification;
    SharedText dosage_form;
  };

  // Looked up and classified once per code.
  const KnownDrug& known_drug(std::string_view code_text) {
    if (auto found = known_drugs_.find(code_text); found != known_drugs_.end()) return found->second;
    KnownDrug& drug = known_drugs_.try_emplace(std::string(code_text)).first->second;
    drug.code = SharedText(code_text);
    const std::string& code = drug.code;
    if (drug_master_) {
      auto found = drug_master_->find(code);
      if (found != drug_master_->end()) {
        drug.entry = &found->second;
      } else if (!code.empty()) {
        missing_codes_.insert(code);
      }
    }
    static const std::vector<std::string> kNoCodes;
    if (drug.entry) {
      drug.name = drug.entry->drug_name;
      drug.unit = drug.entry->unit_name;
      drug.yj_codes = drug.entry->yj_codes;
    }
    drug.classification =
        drug.entry ? classify_drug(drug.entry->yj_codes, drug.entry->drug_name) : classify_drug(kNoCodes, {});
    drug.dosage_form = drug.classification.dosage_form;
    return drug;
  }

  // "頓服" or "prn" in any letter case in some field. Neither holds a space,
  // so looking field by field finds what the fields joined by spaces would.
  static bool is_as_needed(CsvFields fields) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::string_view field : fields) {
      if (field.find("頓服") != std::string_view::npos) return true;
      for (std::size_t i = 0; i + 3 <= field.size(); ++i) {
        if (lower(field[i]) == 'p' && lower(field[i + 1]) == 'r' && lower(field[i + 2]) == 'n') return true;
      }
    }
    return false;
  }

  void add_file_warnings(const FileState& s) {
    auto add = [&](std::uint64_t count, InventoryWarningCode code, std::string_view message) {
      if (count == 0) return;
      result_.warnings.emplace_back(code, std::string(message), s.label, count);
    };
    using W = InventoryWarningCode;
    add(s.problems.unsupported_lines, W::unsupported_line_format,
        "CSV行として解析できない行があります。対象行は予測に使いません。");
    add(s.problems.missing_drug_codes, W::inventory_missing_drug_code, "薬剤コードが空欄の医薬品レコードがあります。");
    add(s.problems.missing_dates, W::inventory_unknown_date,
        "受付日または調剤日を取得できない医薬品があります。対象行は安全側に倒します。");
    add(s.problems.missing_days_supplies, W::inventory_unknown_days_supply,
        "処方日数を取得できない医薬品があります。対象行は安全側に倒します。");
    add(s.problems.missing_quantities, W::inventory_missing_quantity,
        "数量を取得できない医薬品があります。予測需要は0として扱います。");
  }

  const std::optional<DrugMaster>& drug_master_;
  HmacSha256 hmac_;
  ExtractionResult result_;
  CsvLineFields fields_;  // the current line's fields, buffers reused from line to line
  std::string material_;  // the keyed material of the current line
  std::vector<std::string_view> pieces_;  // and its pieces
  std::unordered_map<std::string, std::string, TextHash, TextEqual> patient_keys_;  // by their material
  std::set<std::string> missing_codes_;
  std::unordered_map<std::string, KnownDrug, TextHash, TextEqual> known_drugs_;
  const SharedText prn_usage_{kUsagePrn};
};

}  // namespace

ExtractionResult extract_events(std::span<const ClaimsText* const> files, const std::optional<DrugMaster>& drug_master,
                                std::span<const std::uint8_t> secret_key) {
  Extractor extractor(drug_master, secret_key);
  extractor.reserve_events(drug_lines_estimate(files));
  for (const ClaimsText* file : files) extractor.read_text(*file);
  return std::move(extractor).finish();
}

ExtractionResult extract_events(const std::vector<std::string>& paths, const std::optional<DrugMaster>& drug_master,
                                std::span<const std::uint8_t> secret_key) {
  std::vector<ClaimsText> files;
  std::vector<const ClaimsText*> read;
  std::vector<Error> errors;
  files.reserve(paths.size());
  for (const auto& path : paths) {
    auto claims = read_claims_file(path, ClaimsDigest::without);
    if (claims) {
      files.push_back(std::move(*claims));
    } else {
      errors.push_back(claims.error());
    }
  }
  for (const auto& file : files) read.push_back(&file);
  Extractor extractor(drug_master, secret_key);
  extractor.reserve_events(drug_lines_estimate(read));
  for (auto& file : files) {
    extractor.read_text(file);
    file = {};  // its text is done with
  }
  ExtractionResult result = std::move(extractor).finish();
  result.errors = std::move(errors);  // a file read makes no error
  return result;
}

std::optional<Date> find_date_in_row(CsvFields fields, const std::optional<std::string>& claims_month) {
  return date_in_row(fields, month_bound_of(claims_month));
}

std::optional<std::int64_t> parse_positive_i64(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.starts_with('+'))
    t.remove_prefix(1);
  else if (t.starts_with('-'))
    return std::nullopt;  // a valid negative number is never positive
  if (t.empty() || !all_ascii_digits(t)) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || value <= 0) return std::nullopt;
  return value;
}

void patient_material_from_re(CsvFields fields, std::vector<std::string_view>& material) {
  material.clear();
  for (std::size_t i = 4; i <= 16 && i < fields.size(); ++i) {
    std::string_view value = trim_unicode(fields[i]);
    if (!value.empty()) material.emplace_back(value);
  }
}

void cz_identity_material(CsvFields fields, std::vector<std::string_view>& material) {
  material.clear();
  for (std::size_t i : {1, 2, 3, 4, 6, 7, 8}) {
    if (i < fields.size()) material.emplace_back(trim_unicode(fields[i]));
  }
}

void normalize_extracted_event_identities(std::vector<InventoryEvent>& events,
                                          std::span<const std::uint8_t> secret_key) {
  const HmacSha256 hmac(secret_key);
  // The events of one prescription follow each other: their patient and
  // episode keys are keyed once. A patient's key is keyed once in all.
  std::unordered_map<EventKey, EventKey, EventKeyHash> storage_patients;
  std::optional<EventKey> last_patient_in, last_episode_in;
  EventKey patient, episode;
  EventKey::TextBuffer in_buffer, patient_buffer, episode_buffer;
  std::string_view patient_text, episode_text;
  // The identities of one prescription's events begin alike.
  HmacSha256::Prefix identity_prefix;
  for (auto& event : events) {
    bool changed = false;
    if (!last_patient_in || event.patient_key != *last_patient_in) {
      last_patient_in = event.patient_key;
      auto [known, added] = storage_patients.try_emplace(event.patient_key);
      if (added) {
        known->second =
            EventKey::from_digest(hmac.digest({kStorageTag, kPatientKind, event.patient_key.text(in_buffer)}));
      }
      patient = known->second;
      patient_text = patient.text(patient_buffer);
      changed = true;
    }
    if (!last_episode_in || event.episode_key != *last_episode_in) {
      last_episode_in = event.episode_key;
      episode = EventKey::from_digest(hmac.digest({kStorageTag, kEpisodeKind, event.episode_key.text(in_buffer)}));
      episode_text = episode.text(episode_buffer);
      changed = true;
    }
    if (changed) hmac.begin(identity_prefix, {kStorageTag, kEventIdentityKind, patient_text, ":", episode_text, ":"});
    char ordinal[24];
    const auto written = std::to_chars(ordinal, ordinal + sizeof ordinal, event.drug_line_ordinal);
    event.identity_key = EventKey::from_digest(hmac.digest(
        identity_prefix, {event.drug_code, ":", std::string_view(ordinal, static_cast<std::size_t>(written.ptr - ordinal))}));
    event.patient_key = patient;
    event.episode_key = episode;
  }
}

void assign_storage_content_keys(std::vector<InventoryEvent>& events, std::span<const std::size_t> positions,
                                 std::span<const std::uint8_t> secret_key) {
  const HmacSha256 hmac(secret_key);
  EventKey::TextBuffer patient_buffer;
  std::string material;
  for (std::size_t i : positions) {
    auto& event = events[i];
    if (event.content_key) continue;
    material.clear();
    append_deduplication_material(material, event, event.patient_key.text(patient_buffer));
    event.content_key = EventKey::from_digest(hmac.digest({kStorageTag, kEventKind, material}));
  }
}

void normalize_extracted_events_for_storage(std::vector<InventoryEvent>& events,
                                            std::span<const std::uint8_t> secret_key) {
  normalize_extracted_event_identities(events, secret_key);
  for (auto& event : events) event.content_key.reset();
  std::vector<std::size_t> all(events.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  assign_storage_content_keys(events, all, secret_key);
}

}  // namespace tavrel
