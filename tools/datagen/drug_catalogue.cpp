/*
 * Draws the synthetic drug catalogue: a form chosen by weight, then a name, a code, a YJ code, a
 * price and a popularity for each drug. A candidate whose name, code or YJ code is already taken
 * is discarded and drawn again. The other functions turn a drug into the rows and fields the
 * claims and master writers need: a quoted CSV master row, a per-day quantity, a usage code with
 * its text, and whether the drug is taken daily.
 */
#include "drug_catalogue.hpp"

#include <set>

namespace tavrel::datagen {

namespace {

constexpr std::array<FormInfo, 9> kForms{{
    {Form::tablet, "錠", 16, "錠", 'F', 48},
    {Form::capsule, "カプセル", 15, "カプセル", 'M', 10},
    {Form::powder, "散", 33, "ｇ", 'B', 6},
    {Form::prn_tablet, "錠", 16, "錠", 'F', 8},
    {Form::antibiotic, "錠", 16, "錠", 'F', 6},
    {Form::ointment, "軟膏", 33, "ｇ", 'M', 8},
    {Form::patch, "テープ", 6, "枚", 'S', 6},
    {Form::eye_drop, "点眼液", 36, "ｍＬ", 'Q', 5},
    {Form::inhaler, "吸入用", 7, "本", 'G', 3},
}};

constexpr std::array<std::string_view, 40> kStems{
    "アムロジピン", "ロサルタン", "メトホルミン", "ファモチジン", "ロキソプロフェン", "セレコキシブ",
    "アトルバスタチン", "ロスバスタチン", "カンデサルタン", "オルメサルタン", "ランソプラゾール",
    "ラベプラゾール", "レバミピド", "モンテルカスト", "フェキソフェナジン", "ビラスチン", "シタグリプチン",
    "テネリグリプチン", "ビソプロロール", "ドネペジル", "メマンチン", "ゾルピデム", "エチゾラム",
    "プレガバリン", "アセトアミノフェン", "カルボシステイン", "アンブロキソール", "クラリスロマイシン",
    "アモキシシリン", "セフカペン", "レボフロキサシン", "ヘパリン類似物質", "ベタメタゾン", "ジクロフェナク",
    "ヒアルロン酸ナトリウム", "ラタノプロスト", "ブデソニド", "エルデカルシトール", "ミロガバリン", "トラマドール",
};
constexpr std::array<std::string_view, 14> kMakers{
    "サワイ", "トーワ", "日医工", "ニプロ", "明治", "武田テバ", "ＤＳＥＰ", "ケミファ", "タカタ", "杏林",
    "第一三共", "ＹＤ", "ＪＧ", "ファイザー",
};
constexpr std::array<std::string_view, 9> kStrengths{"1", "2.5", "5", "10", "20", "25", "50", "100", "200"};

// A cumulative walk over the form weights, like the drug pick in the data set; the total is summed
// again on every call.
const FormInfo& pick_form(Random& rng) {
  int total = 0;
  for (const auto& f : kForms) total += f.weight;
  int roll = static_cast<int>(rng.below(static_cast<std::uint64_t>(total)));
  for (const auto& f : kForms) {
    if (roll < f.weight) return f;
    roll -= f.weight;
  }
  return kForms[0];
}

}  // namespace

// A candidate rejected by a duplicate check has still used its draws, so the sequence depends on
// how many candidates were rejected.
std::vector<Drug> make_catalogue(Random& rng, int count) {
  std::vector<Drug> drugs;
  std::set<std::string> codes, names, yjs;
  while (static_cast<int>(drugs.size()) < count) {
    Drug d;
    d.form = &pick_form(rng);
    const std::string_view stem = rng.pick(kStems);
    const std::string strength = std::string(rng.pick(kStrengths));
    const bool percent = d.form->form == Form::ointment || d.form->form == Form::eye_drop ||
                         d.form->form == Form::powder;
    d.name.assign(stem).append(d.form->name);
    // Percent forms whose strength has more than two characters show "0.1": "100" and "2.5" both
    // become 0.1％, while "50" stays 50％.
    d.name.append(full_width_digits(percent && strength.size() > 2 ? "0.1" : strength));
    d.name.append(percent ? "％" : "ｍｇ").append("「").append(rng.pick(kMakers)).append("」");
    if (names.contains(d.name)) continue;
    // "62" followed by seven digits, nine characters in all.
    d.code = fmt("62{:07}", rng.below(10'000'000));
    if (codes.contains(d.code)) continue;
    // One draw a statement, last part first as the catalogue was first made:
    // the order in which a call's arguments are worked out differs between
    // compilers.
    const auto serial = rng.below(10'000);
    const auto group = rng.below(1000);
    // Four digits, three digits, the form letter and four digits make 12 characters; data_set
    // relies on this length.
    d.yj = fmt("{:04}{:03}{}{:04}", 1100 + rng.below(7900), group, d.form->yj_letter, serial);
    if (yjs.contains(d.yj)) continue;
    // Numbered by position, so the kana is unique within one catalogue.
    d.kana = fmt("ｸｽﾘ{}", drugs.size() + 1);
    const auto sen = rng.below(100);
    // The hundredths are drawn in a statement of their own, before the whole part.
    d.price = fmt("{}.{:02}", 5 + rng.below(300), sen);
    // A few drugs carry most of the volume, as in any pharmacy.
    d.popularity = rng.chance(10) ? 20 : rng.chance(30) ? 5 : 1;
    codes.insert(d.code);
    names.insert(d.name);
    yjs.insert(d.yj);
    drugs.push_back(std::move(d));
  }
  return drugs;
}

// The name length is the byte count divided by three, which equals the character count when every
// character takes three bytes in UTF-8. The publication field is the seven digits after "62",
// zero-padded to nine, e.g. "620001234" gives "000001234".
std::vector<std::string> master_row(const Drug& d) {
  const std::string name_length = std::to_string(d.name.size() / 3);
  const std::string unit_code = std::to_string(d.form->unit_code);
  const std::string publication = fmt("{:09}", std::stoull(d.code.substr(2)) % 1'000'000'000);
  return {
      "0", "Y", d.code, name_length, d.name, fmt("{:02}", d.kana.size()), d.kana, unit_code, "1",
      std::string(d.form->unit), "1", d.price, "0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "1",
      d.price, "0", "0", "1", "", "20240401", "99999999", d.yj, publication, "0", d.name, "0", "", "", "0", "0",
  };
}

// Every field is quoted and its quotes are doubled: ネオ"Ａ" becomes "ネオ""Ａ""". Each row ends with
// CRLF.
void append_quoted_row(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : fields[i]) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

std::string quantity_for(const Drug& d, Random& rng) {
  switch (d.form->form) {
    case Form::tablet:
    case Form::capsule:
      return std::to_string(rng.between(1, 3));
    case Form::powder:
      return rng.chance(50) ? "1.5" : "0.5";
    case Form::prn_tablet:
    case Form::antibiotic:
      // Antibiotics added to visits in data_set use "3", not this value.
      return "1";
    case Form::ointment:
      return std::to_string(rng.pick(std::array{10, 25, 50}));
    case Form::patch:
      return std::to_string(rng.pick(std::array{14, 28, 42}));
    case Form::eye_drop:
      return "5";
    case Form::inhaler:
      return "1";
  }
  return "1";
}

Usage usage_for(const Drug& d, const std::string& per_day) {
  switch (d.form->form) {
    case Form::tablet:
    case Form::capsule:
    case Form::powder:
    case Form::antibiotic:
      if (per_day == "1") return {"1011000400000000", "１日１回朝食後"};
      if (per_day == "2") return {"1012040400000000", "１日２回朝夕食後"};
      // Any other quantity, such as "3" or the powder amounts "1.5" and "0.5", takes the
      // three-times-a-day usage.
      return {"1013044400000000", "１日３回毎食後"};
    case Form::prn_tablet:
      return {"1050110020000000", "疼痛時　頓服"};
    case Form::ointment:
      return {"2050000000000000", "１日数回　患部に塗布"};
    case Form::patch:
      return {"2060000000000000", "１日１回　患部に貼付"};
    case Form::eye_drop:
      return {"2070000000000000", "１日４回　両眼に点眼"};
    case Form::inhaler:
      return {"2080000000000000", "１日２回　吸入"};
  }
  return {"1011000400000000", "１日１回朝食後"};
}

// Antibiotics count as daily here, but the claims writer tests for them first and gives them 5
// days.
bool is_daily(const Drug& d) {
  const Form f = d.form->form;
  return f == Form::tablet || f == Form::capsule || f == Form::powder || f == Form::antibiotic;
}

}  // namespace tavrel::datagen
