// Small HOT code master files built inside the tests: rows of the edition
// with sales package unit codes, CP932 text and ZIP archives.
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cp932_encoding.hpp"

namespace tavrel::testing {

// CP932 bytes of UTF-8 text, as the data generator writes them.
inline std::string to_cp932(std::string_view utf8) { return datagen::encode_cp932(utf8).value_or("?"); }

// The header line of the sales-package edition (never examined by the reader).
inline std::string hot_header_line() {
  return "基準番号（ＨＯＴコード）,処方用番号（ＨＯＴ７）,会社識別用番号,調剤用番号,物流用番号,ＪＡＮコード,"
         "薬価基準収載医薬品コード,個別医薬品コード,レセプト電算処理システムコード（１）,"
         "レセプト電算処理システムコード（２）,告示名称,販売名,レセプト電算処理システム医薬品名,規格単位,"
         "包装形態,包装単位数,包装単位単位,包装総量数,包装総量単位,区分,製造会社,販売会社,更新区分,更新年月日,"
         "販売包装単位コード";
}

// One row of 25 fields: a 5 mg tablet in PTP of 10 x 10, with the given
// columns replaced. `field_count` below 25 drops the last columns, above it
// appends empty ones.
inline std::string hot_line(const std::map<int, std::string>& columns = {}, int field_count = 25) {
  std::vector<std::string> f = {
      "1234567010101", "1234567", "01", "01", "01", "4987123456781", "2171022F1020", "2171022F1020",
      "620000001", "", "アムロジピン錠５ｍｇ", "アムロジピン錠５ｍｇ「テスト」", "アムロジピン錠５ｍｇ「テスト」",
      "５ｍｇ１錠", "ＰＴＰ", "10", "錠", "100", "錠", "内", "テスト製薬", "テスト製薬", "1", "20250101",
      "14987123456788"};
  for (const auto& [i, v] : columns) f[static_cast<std::size_t>(i)] = v;
  f.resize(static_cast<std::size_t>(field_count));
  std::string line;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i) line += ',';
    line += f[i];
  }
  return line;
}

// Joins lines with CR LF, as the published files are written.
inline std::string crlf_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

struct ZipMember {
  std::string name;
  std::string content;
  const char* password = nullptr;  // encrypts the member (AES-256) when set
};

// Writes a ZIP archive holding the members in the given order; false when
// libzip cannot (for example, no encryption support).
inline bool write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (const auto& m : members) {
    zip_source_t* source = zip_source_buffer(zip, m.content.data(), m.content.size(), 0);
    if (!source) return zip_discard(zip), false;
    zip_int64_t index = zip_file_add(zip, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
    if (m.password &&
        zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, m.password) != 0) {
      zip_discard(zip);
      return false;
    }
  }
  return zip_close(zip) == 0;
}

}  // namespace tavrel::testing
