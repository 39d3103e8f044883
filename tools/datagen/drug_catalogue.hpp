// The generated drug catalogue: dosage forms with their master units and
// usages, drug names, codes and YJ codes, and the rows of the drug master.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "generator_support.hpp"

namespace tavrel::datagen {

enum class Form { tablet, capsule, powder, prn_tablet, antibiotic, ointment, patch, eye_drop, inhaler };

struct FormInfo {
  Form form;
  std::string_view name;    // as written in the drug name
  int unit_code;            // master unit code
  std::string_view unit;    // as printed in the master
  char yj_letter;
  int weight;               // share in the catalogue
};

struct Drug {
  std::string code;
  std::string name;
  std::string kana;
  const FormInfo* form = nullptr;
  std::string yj;
  std::string price;
  int popularity = 1;
};

// `count` drugs with distinct codes, names and YJ codes.
std::vector<Drug> make_catalogue(Random& rng, int count);

// One master row of 40 fields, the layout of the published master.
std::vector<std::string> master_row(const Drug& d);
// Writes the fields, every one quoted, and CR LF.
void append_quoted_row(std::string& out, const std::vector<std::string>& fields);

// A daily amount for one prescription line of the drug (IY quantity).
std::string quantity_for(const Drug& d, Random& rng);

struct Usage {
  std::string code;
  std::string text;
};
Usage usage_for(const Drug& d, const std::string& per_day);

// Taken every day, so the days supply is the visit cycle.
bool is_daily(const Drug& d);

}  // namespace tavrel::datagen
