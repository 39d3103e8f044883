// Imports a generated 20,000-line Shift_JIS stock file and prints how long
// each stage takes.
//   build/stock_import_bench [rows]
#include <iconv.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.hpp"
#include "stock_import/column_inference.hpp"
#include "stock_import/csv_sniffer.hpp"
#include "stock_import/import_pipeline.hpp"
#include "stock_import/normalizer.hpp"
#include "bench_usage.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Converts UTF-8 text to CP932 with iconv and returns the text unchanged when no converter can be
// opened, in which case the written file is UTF-8 rather than Shift_JIS.
std::string to_cp932(const std::string& utf8) {
  iconv_t cd = ::iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  // Each CP932 character takes one or two bytes, and each UTF-8 character takes at least one, so
  // twice the input size always leaves room for the whole output.
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  ::iconv(cd, &in, &in_left, &dst, &out_left);
  ::iconv_close(cd);
  // out_left ends as the bytes iconv left unused, so the resize keeps exactly what was written.
  out.resize(out.size() - out_left);
  return out;
}

// Builds a header and `rows` CRLF lines cycling over five drugs. For i = 1234 (k = 4), the stock
// is "1,234", quoted because it holds the delimiter. The YJ code is 1004234F1234, the receipt code
// 610001234, the value 12340.5, the shelf M-34 and the day 3.
std::string generate(int rows) {
  static const char* names[] = {"アムロジピン錠５ｍｇ", "ロキソプロフェンＮａ錠６０ｍｇ", "ムコスタ錠１００ｍｇ",
                                "マイスリー錠５ｍｇ", "ヒルドイドソフト軟膏０．３％"};
  static const char* units[] = {"錠", "錠", "錠", "錠", "ｇ"};
  std::string text = "医薬品名称,現在庫,単位,YJコード,レセ電コード,在庫金額,棚番,棚卸日\r\n";
  for (int i = 0; i < rows; ++i) {
    const int k = i % 5;
    char line[512];
    std::snprintf(line, sizeof line, "%s,\"%d,%03d\",%s,%04d%03dF%04d,%09d,%d.5,%c-%02d,2024/4/%d\r\n", names[k],
                  i / 1000, i % 1000, units[k], 1000 + k, i % 1000, i % 10000, 610000000 + i, i * 10,
                  'A' + (i % 26), i % 100, 1 + i % 28);
    text += line;
  }
  // The whole text is converted once at the end, so the converter is opened only once.
  return to_cp932(text);
}

// Milliseconds since `start`, as a double so short stages keep their fractions.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

constexpr const char* kUsage =
    "usage: stock_import_bench [ROWS]\n"
    "Imports a generated Shift_JIS stock file of ROWS lines (20000) and prints the time of each stage.\n";

int main(int argc, char** argv) {
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  using namespace tavrel;
  using namespace tavrel::stock_import;
  // atoi gives 0 for a non-numeric argument, which leaves a file with only the header line.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  char folder_template[] = "/tmp/tavrel-stock-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in the array itself with a unique name and creates that folder.
  const std::filesystem::path dir = ::mkdtemp(folder_template);
  const auto file = dir / "zaiko.csv";
  const std::string bytes = generate(rows);
  // Binary mode keeps the CRLF line ends and the CP932 bytes exactly as generated.
  std::ofstream(file, std::ios::binary) << bytes;

  auto start = Clock::now();
  auto parsed = read_stock_csv(file);
  const double read_ms = ms_since(start);
  // A failed read ends the run before any later stage is timed.
  if (!parsed) {
    std::fprintf(stderr, "read failed: %s\n", parsed.error().message.c_str());
    return 1;
  }
  start = Clock::now();
  // The inferred mapping feeds both the normalising stage and the whole import below.
  auto inference = infer_columns(parsed->headers, parsed->rows, parsed->header_signature);
  const double infer_ms = ms_since(start);
  start = Clock::now();
  auto normalized = normalize_stock_rows(parsed->rows, inference.mapping);
  const double normalize_ms = ms_since(start);

  start = Clock::now();
  // The whole import reads the file again from its path, so its time includes a second read and
  // parse on top of the stages timed above.
  auto imported = import_stock_snapshot_from_csv(dir / "stock_snapshots",
                                                 StockSnapshotImportRequest{file.string(), std::nullopt, std::nullopt,
                                                                            inference.mapping},
                                                 "0.1.8");
  const double import_ms = ms_since(start);
  start = Clock::now();
  auto listed = list_stock_snapshots(dir / "stock_snapshots");
  const double list_ms = ms_since(start);

  std::printf("rows %d, %zu bytes (%s, %s)\n", rows, bytes.size(), parsed->encoding.c_str(),
              parsed->delimiter_label.c_str());
  std::printf("read+decode+parse %8.1f ms\n", read_ms);
  std::printf("infer columns     %8.1f ms\n", infer_ms);
  // A failed normalisation is shown as 0 items rather than ending the run.
  std::printf("normalise+merge   %8.1f ms (%zu items)\n", normalize_ms, normalized ? normalized->items.size() : 0);
  std::printf("whole import      %8.1f ms (%s)\n", import_ms, imported ? "stored" : imported.error().message.c_str());
  std::printf("list snapshots    %8.1f ms (%zu)\n", list_ms, listed ? listed->size() : 0);
  // Removing the folder also removes the snapshot store the import wrote inside it.
  std::filesystem::remove_all(dir);
  // Only the whole import decides the exit status; the other stages only print.
  return imported ? 0 : 1;
}
