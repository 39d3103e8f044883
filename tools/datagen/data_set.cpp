/*
 * Builds the whole synthetic data set from one seed. A drug catalogue and a list of patients are
 * drawn first. Each patient then visits on a fixed cycle, and the visits are grouped by claims
 * month and payer. Each group becomes one claims file through ClaimsWriter, followed by the drug
 * master CSV and ZIP, the package files, patients.json, manifest.json and, when asked, the weekly
 * files. Byte-identical output depends on the main Random being consumed in exactly this order.
 * That is why the distinctive-patient pass and the weekly files each seed a Random of their own.
 * Encoding failures collect in one flag that is checked only after the files are written.
 */
#include "data_set.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

#include "cp932_encoding.hpp"
#include "drug_catalogue.hpp"
#include "generator_support.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/zip_archive.hpp"

namespace tavrel::datagen {

namespace {

namespace chr = std::chrono;

// ---- patients and visits ---------------------------------------------------

constexpr std::array<std::string_view, 20> kSurnames{"佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本",
                                                     "中村", "小林", "加藤", "吉田", "山田", "佐々木", "山口",
                                                     "松本", "井上", "木村", "林", "斎藤", "清水"};
constexpr std::array<std::string_view, 16> kGivenNames{"太郎", "花子", "一郎", "美咲", "健一", "陽子",
                                                       "大輔", "恵子", "翔太", "由美", "誠", "優子",
                                                       "浩", "直美", "修", "裕子"};
// Their readings in half-width katakana, as claims software writes them.
constexpr std::array<std::string_view, 20> kSurnameReadings{"ｻﾄｳ", "ｽｽﾞｷ", "ﾀｶﾊｼ", "ﾀﾅｶ", "ｲﾄｳ", "ﾜﾀﾅﾍﾞ", "ﾔﾏﾓﾄ",
                                                            "ﾅｶﾑﾗ", "ｺﾊﾞﾔｼ", "ｶﾄｳ", "ﾖｼﾀﾞ", "ﾔﾏﾀﾞ", "ｻｻｷ", "ﾔﾏｸﾞﾁ",
                                                            "ﾏﾂﾓﾄ", "ｲﾉｳｴ", "ｷﾑﾗ", "ﾊﾔｼ", "ｻｲﾄｳ", "ｼﾐｽﾞ"};
// Index-aligned with kGivenNames, just as kSurnameReadings is with kSurnames. Two given names
// share the reading "ﾕｳｺ", so a kana reading does not single out one given name.
constexpr std::array<std::string_view, 16> kGivenNameReadings{"ﾀﾛｳ", "ﾊﾅｺ", "ｲﾁﾛｳ", "ﾐｻｷ", "ｹﾝｲﾁ", "ﾖｳｺ",
                                                              "ﾀﾞｲｽｹ", "ｹｲｺ", "ｼｮｳﾀ", "ﾕﾐ", "ﾏｺﾄ", "ﾕｳｺ",
                                                              "ﾋﾛｼ", "ﾅｵﾐ", "ｵｻﾑ", "ﾕｳｺ"};

// Patients map to institutions by id % kInstitutions, so ids 1 and 38 share one. The same count
// sizes the code array in make_patients_distinctive.
constexpr int kInstitutions = 37;  // where the patients' prescriptions come from

// The drug pointer points into the dispensed vector of generate_data_set, which must not grow or
// move while patients and visits exist.
struct RegimenLine {
  const Drug* drug;
  std::string per_day;  // IY quantity
};

// Every string field is already formatted as the claims field it fills, so the writers copy it
// without conversion.
struct Patient {
  int id = 0;
  // Kept as indexes so that make_patients_distinctive can look up the matching kana readings
  // later.
  std::size_t surname = 0, given_name = 0;  // indexes into the name lists
  std::string name, kana, sex, birth, karte, insurer, card_symbol, card_number;
  std::string payer;  // "1" or "2"
  bool public_expense = false;
  std::string recipient;  // recipient number of the public-expense record (KO)
  std::string institution, doctor;  // who prescribed (SH)
  // Days between two visits; it also becomes the days' supply of the daily drugs.
  int cycle_days = 28;
  int first_day = 0;  // days from the first day of the data set
  std::vector<RegimenLine> regimen;
};

// Walks the cumulative weights. With popularities 20, 5, 1 (total 26), a roll of 22 is not below
// 20, so 20 is subtracted; the remaining 2 is below 5, so the second drug is returned.
const Drug& pick_weighted(Random& rng, const std::vector<Drug>& drugs, std::uint64_t total_weight) {
  std::uint64_t roll = rng.below(total_weight);
  for (const auto& d : drugs) {
    if (roll < static_cast<std::uint64_t>(d.popularity)) return d;
    roll -= static_cast<std::uint64_t>(d.popularity);
  }
  return drugs.back();
}

// Each patient's draws happen in a fixed order. Moving or adding one draw changes every later
// patient, visit and claims byte.
std::vector<Patient> make_patients(Random& rng, int count, const std::vector<Drug>& drugs, int total_days) {
  std::uint64_t total_weight = 0;
  for (const auto& d : drugs) total_weight += static_cast<std::uint64_t>(d.popularity);
  std::vector<Patient> patients;
  for (int i = 0; i < count; ++i) {
    Patient p;
    p.id = i + 1;
    // The given name is drawn first: the data sets have always been made so.
    p.given_name = rng.below(kGivenNames.size());
    p.surname = rng.below(kSurnames.size());
    p.name = std::string(kSurnames[p.surname]) + "　" + std::string(kGivenNames[p.given_name]);
    // A placeholder reading; make_patients_distinctive replaces it with the real half-width
    // reading when that option is on.
    p.kana = fmt("ｶﾝｼﾞｬ {}", p.id);
    p.sex = rng.chance(50) ? "1" : "2";
    // Day and month are drawn in statements of their own, so their order does not depend on
    // argument evaluation. The year draw is the only draw left inside the fmt call. Days stop at
    // 28, so every month gives a valid date.
    const auto day = 1 + rng.below(28);
    const auto month = 1 + rng.below(12);
    p.birth = fmt("{:04}{:02}{:02}", 1930 + rng.below(90), month, day);
    p.karte = fmt("{:06}", p.id);
    p.payer = rng.chance(70) ? "1" : "2";
    // Payer "1" gives eight digits starting with 06, e.g. "06012345"; payer "2" gives six digits
    // starting with 13, e.g. "130042".
    p.insurer = p.payer == "1" ? fmt("06{:06}", rng.below(1'000'000)) : fmt("13{:04}", rng.below(10'000));
    p.card_symbol = fmt("{}", 100 + rng.below(900));
    p.card_number = fmt("{}", 1000 + rng.below(9000));
    p.public_expense = rng.chance(8);
    p.recipient = fmt("{:07}", p.id);
    // Taken from the id, not drawn: id 40 gives 1000000 + 40 % 37 = "1000003", so there are at
    // most 37 distinct codes.
    p.institution = fmt("{:07}", 1000000 + p.id % kInstitutions);
    // Also taken from the id, not drawn, so it costs no draw and repeats every 20 ids.
    p.doctor = "医師　" + std::string(kSurnames[p.id % kSurnames.size()]);
    const int roll = static_cast<int>(rng.below(100));
    // Roll 0–29 gives 14 days, 30–91 gives 28 and 92–99 gives 7.
    p.cycle_days = roll < 30 ? 14 : roll < 92 ? 28 : 7;
    // The first visit falls inside the first cycle and, when the data set is shorter than one
    // cycle, inside the data set.
    p.first_day = static_cast<int>(rng.below(static_cast<std::uint64_t>(std::min(p.cycle_days, total_days))));
    // A skipped pick still counts as one of the up to five attempts, so a regimen can end up
    // shorter than the number drawn. Antibiotics are never regimen lines, because visits add them
    // on their own.
    const int lines = rng.between(1, 5);
    std::set<std::string> taken;
    for (int k = 0; k < lines; ++k) {
      const Drug& d = pick_weighted(rng, drugs, total_weight);
      if (d.form->form == Form::antibiotic || !taken.insert(d.code).second) continue;
      p.regimen.push_back({&d, quantity_for(d, rng)});
    }
    // Every patient gets at least one line, so each visit writes at least one CZ and IY.
    if (p.regimen.empty()) p.regimen.push_back({&drugs.front(), "1"});
    patients.push_back(std::move(p));
  }
  return patients;
}

// Material no output can hold by chance (numbers as long as real ones can
// be, and never round): a random source of its own leaves every other draw,
// and so the visits and drug lines, as they were.
void make_patients_distinctive(std::vector<Patient>& patients, std::uint64_t seed) {
  // A seed mixed differently from the main source's, so this pass leaves every draw of the main
  // Random untouched.
  Random rng(seed * 0x9E3779B97F4A7C15ull + 0x5EED);
  auto digits = [&](int count) {  // no leading zero, so the number keeps its length
    // The first digit is 1–9 and the others 0–9, so digits(7) lies between 1000000 and 9999999 and
    // always has seven characters.
    std::string out = std::to_string(1 + rng.below(9));
    while (static_cast<int>(out.size()) < count) out += static_cast<char>('0' + rng.below(10));
    return out;
  };
  // The codes are drawn once and shared by id % 37, so patients keep the same institution grouping
  // as with the plain codes.
  std::array<std::string, kInstitutions> institutions;
  for (auto& code : institutions) code = digits(7);
  for (auto& p : patients) {
    p.kana = std::string(kSurnameReadings[p.surname]) + " " + std::string(kGivenNameReadings[p.given_name]);
    p.institution = institutions[p.id % institutions.size()];
    // These four draws per patient run in patient order, so a given seed always gives the same
    // numbers to the same patient.
    p.karte = digits(10);
    p.card_symbol = digits(8);
    p.card_number = digits(8);
    p.recipient = digits(7);
  }
}

// ---- claims files ----------------------------------------------------------

struct Visit {
  // Points into the patients vector, which must not be resized once visits exist.
  const Patient* patient;
  chr::sys_days date;
  // A copy of the patient's regimen, plus an antibiotic line on some visits.
  std::vector<RegimenLine> lines;
};

// Collects one claims file in memory. `lines` counts every written line, while `counts` only
// counts the lines written through line(); the manifest reports both.
struct ClaimsWriter {
  std::string text;  // UTF-8, LF; converted at the end
  std::uint64_t lines = 0;
  std::map<std::string, std::uint64_t> counts;

  // An empty field still writes its comma: line("MF", {"00", "", ""}) gives "MF,00,,".
  void line(std::string_view type, std::initializer_list<std::string_view> fields) {
    text += type;
    for (auto f : fields) {
      text += ',';
      text += f;
    }
    text += '\n';
    ++lines;
    ++counts[std::string(type)];
  }
  // Counted as a line but under no record type; the blank test line is written this way.
  void raw(std::string_view content) {
    text += content;
    text += '\n';
    ++lines;
  }
};

std::string ymd(chr::sys_days day) {
  const chr::year_month_day d{day};
  return fmt("{:04}{:02}{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

// CR is inserted before each LF first, then CP932 is applied when asked. `ok` only ever goes from
// true to false, so one failing file is enough to fail the run. On failure an empty string comes
// back, and the caller checks the flag afterwards.
std::string encode(const std::string& utf8_lf, FileEncoding encoding, bool& ok) {
  std::string crlf;
  crlf.reserve(utf8_lf.size() + utf8_lf.size() / 16);
  for (char c : utf8_lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (encoding == FileEncoding::utf8) return crlf;
  auto bytes = encode_cp932(crlf);
  ok = ok && bytes.has_value();
  return bytes.value_or(std::string());
}

struct PharmacyInfo {
  std::string_view prefecture, code, name, phone;
};

// Every regular claims file is written for kPharmacy; kOtherPharmacy only writes the one extra
// file, and both are listed in patients.json.
constexpr PharmacyInfo kPharmacy{"13", "4512345", "たばる調剤薬局　本店", "03-1234-5678"};
constexpr PharmacyInfo kOtherPharmacy{"27", "7654321", "べつの薬局", "06-9876-5432"};

// One month's claims file of one payer.
std::string write_claims_month(const PharmacyInfo& pharmacy, const std::string& payer, const std::string& month,
                               const std::vector<Visit>& visits, Random& rng, GeneratedClaimsFile& info,
                               const Drug* unlisted_drug, bool oddities) {
  // The YK header comes first, before any patient record.
  ClaimsWriter w;
  w.line("YK", {payer, pharmacy.prefecture, "4", pharmacy.code, "", pharmacy.name, month, "00", pharmacy.phone});
  // Visits arrive ordered by patient, then date: one RE per patient and month.
  std::size_t i = 0;
  int receipt_no = 0;
  long total_points = 0;
  bool odd_line_written = false;
  while (i < visits.size()) {
    const Patient& p = *visits[i].patient;
    std::size_t end = i;
    while (end < visits.size() && visits[end].patient == &p) ++end;
    ++receipt_no;
    // A random point total per receipt, 200–2199. The HO and KO records repeat it, and GO sums it.
    const long points = 200 + static_cast<long>(rng.below(2000));
    total_points += points;
    const std::string receipt = std::to_string(receipt_no);
    const std::string type = payer == "1" ? "4112" : "4116";
    w.line("RE", {receipt, type, month, p.name, p.sex, p.birth, "70", "", "", p.karte, "", p.kana, "", "", "", "",
                  ""});
    // The number of visits in this month's run, e.g. three visits give "3".
    const std::string days = std::to_string(end - i);
    w.line("HO", {p.insurer, p.card_symbol, p.card_number, days, std::to_string(points), "", "", ""});
    // Written only for patients with public expense; patients.json gives a recipient for those
    // patients only.
    if (p.public_expense) w.line("KO", {"54136015", p.recipient, "", days, std::to_string(points), ""});
    w.line("SN", {"1", "01", p.insurer, p.card_symbol, p.card_number, "00", ""});
    {
      std::string flags;
      std::set<unsigned> visit_days;
      for (std::size_t k = i; k < end; ++k) visit_days.insert(static_cast<unsigned>(chr::year_month_day{visits[k].date}.day()));
      ClaimsWriter& out = w;
      // Written by hand because JD has 31 day fields. Visits on days 3 and 17 give "JD,1,,,1,…"
      // with ",1" at those two positions. The line and record counts are updated here exactly as
      // line() would update them.
      out.text += "JD,1";
      for (unsigned d = 1; d <= 31; ++d) out.text += visit_days.contains(d) ? ",1" : ",";
      out.text += '\n';
      ++out.lines;
      ++out.counts["JD"];
    }
    w.line("MF", {"00", "", ""});
    for (std::size_t k = i; k < end; ++k) {
      const Visit& v = visits[k];
      const std::string date = ymd(v.date);
      // One SH record per visit, which is what `prescriptions` counts.
      w.line("SH", {"13", "1", p.institution, "01", p.doctor, date, ""});
      ++info.prescriptions;
      // Drugs with one usage share one dispensing record (CZ).
      std::map<std::string, std::vector<RegimenLine>> by_usage;
      std::map<std::string, Usage> usages;
      for (const auto& line : v.lines) {
        Usage u = usage_for(*line.drug, line.per_day);
        by_usage[u.code].push_back(line);
        usages[u.code] = u;
      }
      int group_no = 0;
      // The map runs in usage-code order, so group numbers follow that order, not the order of the
      // regimen.
      for (const auto& [code, lines] : by_usage) {
        ++group_no;
        const Drug& first = *lines.front().drug;
        std::string days_supply;
        // The days' supply comes from the group's first drug. Antibiotics are tested before
        // is_daily, which would also match them, so they always get 5 days.
        if (first.form->form == Form::antibiotic) days_supply = "5";
        else if (is_daily(first)) days_supply = std::to_string(p.cycle_days);
        else if (first.form->form == Form::prn_tablet) days_supply = std::to_string(rng.pick(std::array{5, 10}));
        else days_supply = "1";
        const std::string group = std::to_string(group_no);
        w.line("CZ", {group, date, "1", code, days_supply, "", usages[code].text, ""});
        for (const auto& line : lines) {
          // The chance is drawn only for as-needed tablets, because && stops early. Changing this
          // would shift every later draw.
          const bool prn_flag = line.drug->form->form == Form::prn_tablet && rng.chance(50);
          w.line("IY", {"1", line.drug->code, line.per_day, "", "", "", "", prn_flag ? "1" : ""});
        }
        if (rng.chance(3)) w.line("CO", {group, "820100001", "一包化"});
      }
      // Added only once per call: on the first visit of the first receipt, and only when the
      // caller passes an unlisted drug. Its group number continues after the regular groups.
      if (oddities && unlisted_drug && k == i && receipt_no == 1) {
        // A code the master does not list, and a line without a drug code.
        w.line("CZ", {std::to_string(++group_no), date, "1", "1011000400000000", "7", "", "１日１回朝食後", ""});
        w.line("IY", {"1", unlisted_drug->code, "1", "", "", "", "", ""});
        w.line("IY", {"1", "", "1", "", "", "", "", ""});
        ++info.empty_drug_codes;
      }
      // One KI record closes each visit.
      w.line("KI", {"120000710", "45", "1"});
    }
    if (rng.chance(5)) w.line("TK", {"", "長期投薬のため"});
    // Added once per file, after the first patient's records.
    if (oddities && !odd_line_written) {
      // A record type no claims software of ours knows, and a blank line.
      w.line("ZZ", {"9", "拡張"});
      w.raw("");
      ++info.blank_lines;
      odd_line_written = true;
    }
    i = end;
  }
  w.line("GO", {std::to_string(receipt_no), std::to_string(total_points), "99"});
  // Taken before the end-of-file byte is appended, so that byte is not counted as a line.
  info.line_count = w.lines;
  info.record_type_counts = w.counts;
  // Claims software closes the file with an end-of-file byte.
  w.text += '\x1A';
  return w.text;
}

std::string iso_date(chr::sys_days day) {
  const chr::year_month_day d{day};
  return fmt("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
             static_cast<unsigned>(d.day()));
}

// "patients.json": every value that identifies a patient, a prescriber or a
// pharmacy, exactly as the claims files carry it.
std::expected<void, std::string> write_patient_material(const std::vector<Patient>& patients,
                                                         const std::vector<PharmacyInfo>& pharmacies,
                                                         const std::filesystem::path& out_dir) {
  // Lists the pharmacies first, then the prescribers, then the patients.
  JsonWriter w(JsonStyle::pretty);
  w.begin_object();
  w.key("pharmacies");
  w.begin_array();
  for (const auto& ph : pharmacies) {
    w.begin_object();
    write_field(w, "code", ph.code);
    write_field(w, "name", ph.name);
    write_field(w, "phone", ph.phone);
    w.end_object();
  }
  w.end_array();
  std::map<std::string, std::string> prescribers;  // institution code -> doctor
  // emplace keeps the first doctor seen for each institution. Patients 1 and 38 share institution
  // id % 37 = 1 but have different doctors (id % 20), so only patient 1's doctor appears.
  for (const auto& p : patients) prescribers.emplace(p.institution, p.doctor);
  w.key("prescribers");
  w.begin_array();
  for (const auto& [institution, doctor] : prescribers) {
    w.begin_object();
    write_field(w, "institution", institution);
    write_field(w, "doctor", doctor);
    w.end_object();
  }
  w.end_array();
  w.key("patients");
  w.begin_array();
  for (const auto& p : patients) {
    w.begin_object();
    write_field(w, "name", p.name);
    write_field(w, "kana", p.kana);
    write_field(w, "birth", p.birth);
    write_field(w, "chart", p.karte);
    write_field(w, "insurer", p.insurer);
    write_field(w, "cardSymbol", p.card_symbol);
    write_field(w, "cardNumber", p.card_number);
    // Null for patients without public expense, matching the claims, where the KO record only
    // appears for them.
    write_field(w, "publicExpenseRecipient", p.public_expense ? std::optional<std::string>(p.recipient) : std::nullopt);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (!write_file_atomic(out_dir / "patients.json", w.text())) return std::unexpected("cannot write patients.json");
  return {};
}

using VisitsByFile = std::map<std::pair<std::string, std::string>, std::vector<Visit>>;

// Every whole week of the data set: its visits of each claims month and
// payer in a claims file of their own, in the same record layout.
std::expected<std::vector<GeneratedWeek>, std::string> write_weekly_claims(const PharmacyInfo& pharmacy,
                                                                          const VisitsByFile& by_file,
                                                                          chr::sys_days first_day, int total_days,
                                                                          const Options& options,
                                                                          const std::filesystem::path& out_dir) {
  // A random source of its own, so that the monthly files stay as they are.
  Random rng(options.seed * 0xD1B54A32D192ED03ull + 0x3C6E);
  std::error_code ec;
  std::filesystem::create_directories(out_dir / "weekly" / "claims", ec);
  if (ec) return std::unexpected("cannot create the weekly claims folder");
  bool encoded_ok = true;
  std::vector<GeneratedWeek> weeks;
  // Only whole weeks are cut. With 91 days the starts run 0, 7, …, 84 (13 weeks); with 95 days the
  // last four days belong to no week.
  for (int start = 0; start + 7 <= total_days; start += 7) {
    GeneratedWeek week;
    week.number = static_cast<int>(weeks.size()) + 1;
    const chr::sys_days from = first_day + chr::days{start};
    const chr::sys_days to = from + chr::days{6};
    week.first_day = iso_date(from);
    week.last_day = iso_date(to);
    // Each week filters every monthly file by date. A week that crosses a month end therefore
    // yields one file per month it touches.
    for (const auto& [key, visits] : by_file) {
      const auto& [month, payer] = key;
      std::vector<Visit> in_week;
      for (const auto& v : visits) {
        if (v.date >= from && v.date <= to) in_week.push_back(v);
      }
      if (in_week.empty()) continue;
      GeneratedClaimsFile info;
      const std::string path = fmt("weekly/claims/w{:02}_{}_{}.cyo", week.number, month, payer == "1" ? "shaho" : "kokuho");
      // No unlisted drug and no oddities are passed. All files of all weeks share the one weekly
      // Random in map order.
      const std::string text = write_claims_month(pharmacy, payer, month, in_week, rng, info, nullptr, false);
      if (!write_file_atomic(out_dir / path, encode(text, options.encoding, encoded_ok))) {
        return std::unexpected("cannot write " + path);
      }
      week.claims_files.push_back(path);
    }
    weeks.push_back(std::move(week));
  }
  // The encoding flag is checked only after all weekly files are written.
  if (!encoded_ok) return std::unexpected("a generated text has no Shift_JIS form");
  return weeks;
}

}  // namespace

// Values follow the order of Profile's fields. "small" covers three months with 12 patients, 25
// dispensed drugs and 10 master-only rows. Any other name gives nullopt.
std::optional<Profile> profile_named(std::string_view name) {
  if (name == "small") return Profile{"small", 2024, 4, 3, 12, 25, 10, true};
  if (name == "weekly-small") return Profile{"weekly-small", 2024, 4, 3, 300, 80, 20, true};
  if (name == "busy-year") return Profile{"busy-year", 2024, 4, 12, 2500, 1500, 500, true};
  return std::nullopt;
}

std::expected<GeneratedDataSet, std::string> generate_data_set(const Options& options,
                                                               const std::filesystem::path& out_dir) {
  const Profile& profile = options.profile;
  // Every draw below comes from this source in a fixed order: catalogue, patients, antibiotic
  // additions, claims files.
  Random rng(options.seed * 0x2545F4914F6CDD1Dull + 7);
  GeneratedDataSet set;
  set.root = out_dir;
  std::error_code ec;
  std::filesystem::create_directories(out_dir / "claims", ec);
  std::filesystem::create_directories(out_dir / "drug_master", ec);
  if (ec) return std::unexpected("cannot create " + out_dir.string());
  bool encoded_ok = true;

  // Drugs: the dispensed catalogue, master-only rows, and one dispensed code
  // the master lacks.
  std::vector<Drug> all = make_catalogue(rng, profile.drugs + profile.unused_master_rows + 1);
  const Drug unlisted = all.back();
  all.pop_back();
  // Patients and visits hold pointers into this vector, so it must not change size after this
  // point.
  std::vector<Drug> dispensed(all.begin(), all.begin() + profile.drugs);

  const chr::sys_days first_day = chr::year{profile.first_year} / profile.first_month / 1;
  const chr::year_month end_month =
      chr::year_month{chr::year{profile.first_year}, chr::month(static_cast<unsigned>(profile.first_month))} +
      chr::months{profile.months};
  const chr::sys_days end_day = chr::sys_days(end_month / 1);
  // Runs from the first day of the first month to the first day of the month after the last.
  // Months 4 to 6 give 30 + 31 + 30 = 91 days.
  const int total_days = static_cast<int>((end_day - first_day).count());
  std::vector<Patient> patients = make_patients(rng, profile.patients, dispensed, total_days);
  // Runs after make_patients and on its own Random, so the main draws, and with them the visits
  // and drug lines, stay the same.
  if (options.distinctive_patients) make_patients_distinctive(patients, options.seed);

  std::vector<const Drug*> antibiotics;
  for (const auto& d : dispensed) {
    if (d.form->form == Form::antibiotic) antibiotics.push_back(&d);
  }

  // Visits by month, ordered by payer, patient and date.
  VisitsByFile by_file;
  // The patient loop is outermost, so each file receives its visits grouped by patient and then by
  // date, which write_claims_month's run detection needs.
  for (const auto& p : patients) {
    for (int day = p.first_day; day < total_days; day += p.cycle_days) {
      Visit v{&p, first_day + chr::days{day}, p.regimen};
      // The chance is drawn only when the catalogue has antibiotics at all. The antibiotic line is
      // then added with a per-day quantity of "3".
      if (!antibiotics.empty() && rng.chance(8)) {
        v.lines.push_back({antibiotics[rng.below(antibiotics.size())], "3"});
      }
      const chr::year_month_day d{v.date};
      const std::string month = fmt("{:04}{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
      // The key orders files by month string and then by payer, so payer "1" comes before "2"
      // within a month.
      by_file[{month, p.payer}].push_back(std::move(v));
    }
  }

  const PharmacyInfo& pharmacy = kPharmacy;
  bool unlisted_used = false;
  for (auto& [key, visits] : by_file) {
    const auto& [month, payer] = key;
    GeneratedClaimsFile info;
    info.relative_path = fmt("claims/{}_{}.cyo", month, payer == "1" ? "shaho" : "kokuho");
    info.pharmacy = pharmacy.code;
    info.payer = payer;
    info.month = month;
    // Only the first file in map order carries the oddities and the unlisted drug.
    const bool odd = profile.oddities && !unlisted_used;
    std::string text = write_claims_month(pharmacy, payer, month, visits, rng, info, &unlisted, odd);
    unlisted_used = unlisted_used || odd;
    std::string bytes = encode(text, options.encoding, encoded_ok);
    if (!write_file_atomic(out_dir / info.relative_path, bytes)) return std::unexpected("cannot write " + info.relative_path);
    set.total_prescriptions += info.prescriptions;
    // The IY count includes the unlisted-drug line and the empty-code line of the odd file.
    set.total_drug_lines += info.record_type_counts["IY"];
    set.claims_files.push_back(std::move(info));
  }
  // The unlisted code is reported only if some file actually wrote it.
  if (unlisted_used) set.master.codes_missing_from_master.push_back(unlisted.code);

  if (profile.oddities && !set.claims_files.empty()) {
    // A byte-identical copy, as when the same month is picked twice.
    GeneratedClaimsFile copy = set.claims_files.front();
    copy.copy_of = copy.relative_path;
    // substr(7) drops "claims/", so "claims/X.cyo" becomes "claims/copy_of_X.cyo".
    copy.relative_path = fmt("claims/copy_of_{}", copy.relative_path.substr(7));
    std::filesystem::copy_file(out_dir / *copy.copy_of, out_dir / copy.relative_path,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected("cannot copy " + *copy.copy_of);
    set.claims_files.push_back(std::move(copy));

    // Another pharmacy's file for the first month.
    const PharmacyInfo& other = kOtherPharmacy;
    // Up to the first three patients, all on the third day of the first month, written under payer
    // "1" whatever each patient's own payer is.
    std::vector<Visit> visits;
    for (const auto& p : patients) {
      if (static_cast<int>(visits.size()) >= 3) break;
      visits.push_back(Visit{&p, first_day + chr::days{2}, p.regimen});
    }
    GeneratedClaimsFile info;
    info.month = fmt("{:04}{:02}", profile.first_year, profile.first_month);
    info.relative_path = fmt("claims/other_pharmacy_{}.cyo", info.month);
    info.pharmacy = other.code;
    info.payer = "1";
    std::string text = write_claims_month(other, "1", info.month, visits, rng, info, nullptr, false);
    if (!write_file_atomic(out_dir / info.relative_path, encode(text, options.encoding, encoded_ok))) {
      return std::unexpected("cannot write " + info.relative_path);
    }
    set.claims_files.push_back(std::move(info));
  }

  // The drug master, with the oddities of real masters and their readers.
  std::string master;
  GeneratedMaster& m = set.master;
  std::set<std::string> codes;
  // `rows` counts every row. `codes` only collects non-empty code fields, so the empty-code row is
  // left out and a repeated code counts once.
  auto add_row = [&](const std::vector<std::string>& fields) {
    append_quoted_row(master, fields);
    ++m.rows;
    if (fields.size() > 2 && !fields[2].empty()) codes.insert(fields[2]);
  };
  // Dispensed and master-only drugs, without the unlisted one, which was popped off before.
  std::vector<Drug> listed = all;
  if (profile.oddities && listed.size() >= 4) {
    listed[1].name += "（選）";
    m.selected_name_code = listed[1].code;
    // The quotes inside the name are doubled by append_quoted_row.
    listed[2].name = "ネオ\"Ａ\"" + listed[2].name;
    m.quoted_name_code = listed[2].code;
  }
  if (profile.oddities && listed.size() >= 5) {
    // Full-width spaces inside and around a name, as the published master has them.
    listed[4].name = "\u3000" + listed[4].name.substr(0, listed[4].name.find("「")) + "\u3000" +
                     listed[4].name.substr(listed[4].name.find("「")) + "\u3000";
    m.spaced_name_code = listed[4].code;
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Drug& d = listed[i];
    // The drug at index 3 gets an extra row, with field 4 (the name) emptied, before its normal
    // row.
    if (profile.oddities && i == 3) {
      // The first row of this code has no name; a later one has.
      auto nameless = master_row(d);
      nameless[4] = "";
      add_row(nameless);
      m.empty_name_code = d.code;
    }
    add_row(master_row(d));
  }
  if (profile.oddities && !listed.empty()) {
    // One code on two rows with two YJ codes (the newer spelled first).
    auto again = master_row(listed[0]);
    // Field 31 is the 12-character YJ code. Its last character turns into "9", or into "0" if it
    // already was "9", so the two rows always differ.
    again[31] = listed[0].yj.substr(0, 11) + (listed[0].yj.back() == '9' ? "0" : "9");
    add_row(again);
    m.duplicate_code = listed[0].code;
    // A row without a code, and a short row.
    auto empty_code = master_row(listed[0]);
    empty_code[2] = "";
    add_row(empty_code);
    auto short_row = master_row(listed[0]);
    // Keeps fields 0 to 30, so the row ends just before the YJ code.
    short_row.resize(31);
    short_row[2] = "629999999";
    add_row(short_row);
  }
  m.distinct_codes = codes.size();
  m.csv_path = "drug_master/y_master.csv";
  m.zip_path = "drug_master/y_master.zip";
  // The master is always CP932, whatever encoding the options ask for.
  const std::string master_bytes = encode(master, FileEncoding::cp932, encoded_ok);
  if (!write_file_atomic(out_dir / m.csv_path, master_bytes)) return std::unexpected("cannot write the master");
  const std::string readme = "generated drug master\r\n";
  // A fixed timestamp for both entries, so the ZIP bytes do not depend on the clock.
  const std::array<ZipEntryToWrite, 2> entries{{{"README.txt", readme, 1711929600}, {"y_master/Y_MASTER.CSV", master_bytes, 1711929600}}};
  // Any earlier ZIP is removed before writing; a failing removal is ignored.
  std::filesystem::remove(out_dir / m.zip_path, ec);
  if (!write_zip_file(out_dir / m.zip_path, entries)) return std::unexpected("cannot write the master ZIP");
  // This covers the monthly claims files and the master; the weekly files check a flag of their
  // own.
  if (!encoded_ok) return std::unexpected("a generated text has no Shift_JIS form");

  auto packages = write_package_files(dispensed, options.seed, out_dir);
  if (!packages) return std::unexpected(packages.error());
  set.packages = *packages;

  if (auto written = write_patient_material(patients, {kPharmacy, kOtherPharmacy}, out_dir); !written) {
    return std::unexpected(written.error());
  }

  // The manifest.
  JsonWriter w(JsonStyle::pretty);
  w.begin_object();
  write_field(w, "profile", profile.name);
  write_field(w, "seed", options.seed);
  write_field(w, "totalPrescriptions", set.total_prescriptions);
  write_field(w, "totalDrugLines", set.total_drug_lines);
  write_field(w, "patientMaterial", "patients.json");
  w.key("claimsFiles");
  w.begin_array();
  for (const auto& f : set.claims_files) {
    w.begin_object();
    write_field(w, "path", f.relative_path);
    write_field(w, "pharmacy", f.pharmacy);
    write_field(w, "payer", f.payer);
    write_field(w, "month", f.month);
    write_field(w, "lineCount", f.line_count);
    write_field(w, "recordTypeCounts", f.record_type_counts);
    write_field(w, "prescriptions", f.prescriptions);
    write_field(w, "emptyDrugCodes", f.empty_drug_codes);
    write_field(w, "blankLines", f.blank_lines);
    write_field(w, "copyOf", f.copy_of);
    w.end_object();
  }
  w.end_array();
  w.key("drugMaster");
  w.begin_object();
  write_field(w, "csv", m.csv_path);
  write_field(w, "zip", m.zip_path);
  write_field(w, "rows", m.rows);
  write_field(w, "distinctCodes", m.distinct_codes);
  write_field(w, "duplicateCode", m.duplicate_code);
  write_field(w, "emptyNameCode", m.empty_name_code);
  write_field(w, "quotedNameCode", m.quoted_name_code);
  write_field(w, "selectedNameCode", m.selected_name_code);
  write_field(w, "spacedNameCode", m.spaced_name_code);
  write_field(w, "codesMissingFromMaster", m.codes_missing_from_master);
  w.end_object();
  w.key("stock");
  w.begin_object();
  write_field(w, "csv", set.packages.stock_csv);
  write_field(w, "lines", set.packages.stock_lines);
  w.key("files");
  w.begin_array();
  for (const auto& f : set.packages.stock_files) {
    w.begin_object();
    write_field(w, "path", f.path);
    write_field(w, "style", f.style);
    write_field(w, "lines", f.lines);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.key("packageMaster");
  w.begin_object();
  write_field(w, "zip", set.packages.hot_zip);
  write_field(w, "member", set.packages.hot_member);
  write_field(w, "rows", set.packages.hot_rows);
  w.end_object();
  w.end_object();
  if (!write_file_atomic(out_dir / "manifest.json", w.text())) return std::unexpected("cannot write the manifest");

  // Written after the manifest from the same visit groups, so the monthly files and the manifest
  // are byte for byte as without this option.
  if (options.weekly) {
    auto weeks = write_weekly_claims(pharmacy, by_file, first_day, total_days, options, out_dir);
    if (!weeks) return std::unexpected(weeks.error());
    set.weeks = std::move(*weeks);
    if (auto stock = write_weekly_stock(dispensed, options.seed, out_dir, set.weeks); !stock) {
      return std::unexpected(stock.error());
    }
    if (auto manifest = write_weekly_manifest(set.weeks, out_dir); !manifest) return std::unexpected(manifest.error());
  }
  return set;
}

}  // namespace tavrel::datagen
