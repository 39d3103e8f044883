// tavrelorrin-datagen: writes a deterministic synthetic data set of one
// pharmacy (claims files, drug master CSV and ZIP, manifest.json, and
// patients.json with the identifying material the claims carry).
//
//   tavrelorrin-datagen --profile small|weekly-small|busy-year [--seed N] [--encoding cp932|utf-8] [--weekly yes]
//                       [--patients plain|distinctive] --out DIR
//
// --weekly yes also writes the claims cut into weekly files and one stock CSV
// a week below DIR/weekly (weekly/manifest.json lists them). --patients
// distinctive gives the patients kana readings and long card, recipient and
// chart numbers, for searching the application's output for them.
#include <charconv>
#include <iostream>
#include <string>

#include "data_set.hpp"

int main(int argc, char** argv) {
  using namespace tavrel::datagen;
  std::string profile_name = "small", out, encoding = "cp932";
  std::uint64_t seed = 1;
  bool weekly = false, weekly_ok = true, distinctive = false, patients_ok = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--profile") profile_name = value;
    else if (key == "--out") out = value;
    else if (key == "--encoding") encoding = value;
    else if (key == "--weekly") {
      weekly = value == "yes";
      weekly_ok = value == "yes" || value == "no";
    }
    else if (key == "--patients") {
      distinctive = value == "distinctive";
      patients_ok = value == "plain" || value == "distinctive";
    }
    else if (key == "--seed") {
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
      if (ec != std::errc() || p != value.data() + value.size()) out.clear();
    } else {
      out.clear();
      break;
    }
  }
  auto profile = profile_named(profile_name);
  if (out.empty() || !profile || (encoding != "cp932" && encoding != "utf-8") || !weekly_ok || !patients_ok || argc % 2 == 0) {
    std::cerr << "usage: tavrelorrin-datagen --profile small|weekly-small|busy-year [--seed N] [--encoding cp932|utf-8] "
                 "[--weekly yes|no] [--patients plain|distinctive] --out DIR\n";
    return 2;
  }
  Options options{*profile, seed, encoding == "utf-8" ? FileEncoding::utf8 : FileEncoding::cp932, weekly, distinctive};
  auto set = generate_data_set(options, out);
  if (!set) {
    std::cerr << "datagen: " << set.error() << "\n";
    return 1;
  }
  std::cout << set->claims_files.size() << " claims files, " << set->total_prescriptions << " prescriptions, "
            << set->total_drug_lines << " drug lines, " << set->master.rows << " master rows";
  if (weekly) std::cout << ", " << set->weeks.size() << " weeks";
  std::cout << " in " << out << "\n";
  return 0;
}
