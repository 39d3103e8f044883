// Reads the claims files of the busy-year data set: decoding plus the claims
// reader over every file, against glibc iconv's CP932 to UTF-8 conversion of
// the same bytes in the same run (in process, so iconv pays no start-up).
//
//   claims_read_bench [DATA_DIR]   (default: generates busy-year in a temp folder)
#include <iconv.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data_set.hpp"
#include "platform/files.hpp"
#include "platform/encoding.hpp"
#include "claims/parser.hpp"
#include "bench_usage.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the elapsed time in seconds as a double. It uses the steady clock, so a change to the
// wall clock during a round cannot stretch or shrink a measurement.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Converts into a fresh output buffer, as the decoder does (without filling
// it first): the two sides pay the same allocation and page faults.
std::size_t iconv_cp932(iconv_t cd, const std::string& in) {
  std::string out;
  std::size_t written = 0;
  // The buffer gets twice the input plus 16 bytes, so a 1,000-byte file gives 2,016 bytes.
  // resize_and_overwrite does not initialise it, and the value the lambda returns becomes the
  // string's length. If iconv fails, the string is left empty and the file counts 0 converted
  // bytes.
  out.resize_and_overwrite(in.size() * 2 + 16, [&](char* buffer, std::size_t size) {
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = buffer;
    std::size_t dst_left = size;
    // Calling iconv with null buffers resets the converter's shift state. Without this, a file cut
    // off mid-sequence would carry state into the next file's conversion.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::size_t{0};
    // The output length is the buffer size minus the room iconv left. It is kept outside the
    // lambda so the function can return it.
    written = size - dst_left;
    return written;
  });
  return written;
}

}  // namespace

constexpr const char* kUsage =
    "usage: claims_read_bench [DATA_DIR]\n"
    "Times the claims reader over the claims files of the busy-year data set in DATA_DIR (generated in a\n"
    "temporary folder when not given) against iconv's CP932 to UTF-8 conversion of the same bytes.\n";

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // The help check comes first, so "-h" is never taken as DATA_DIR.
  if (tavrel::bench::asked_for_help(argc, argv, kUsage)) return 0;
  fs::path dir;
  fs::path generated;
  // A given folder is only read and never removed. Only the generated temporary folder is kept in
  // `generated`, so only that folder is removed at the end.
  if (argc > 1) {
    dir = argv[1];
  } else {
    std::string pattern = (fs::temp_directory_path() / "tavrel-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    generated = dir = pattern;
    auto set = tavrel::datagen::generate_data_set({*tavrel::datagen::profile_named("busy-year"), 1}, dir);
    if (!set) {
      std::fprintf(stderr, "datagen: %s\n", set.error().c_str());
      return 1;
    }
  }
  std::vector<fs::path> paths;
  // Every .cyo file in claims is taken, including copies and the other pharmacy's files, unlike
  // claims_files_by_month.
  for (const auto& entry : fs::directory_iterator(dir / "claims")) {
    if (entry.path().extension() == ".cyo") paths.push_back(entry.path());
  }
  // The directory iterator's order is unspecified. Sorting gives every run the same file order.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> contents;
  std::size_t total_bytes = 0;
  // All files are loaded before any timing, so the in-memory rounds measure no disk I/O. A file
  // that cannot be read counts as empty.
  for (const auto& p : paths) {
    contents.push_back(tavrel::read_file(p).value_or(""));
    total_bytes += contents.back().size();
  }
  // Megabytes here are decimal (1e6 bytes), and every MB/s figure below uses the same unit.
  const double mb = static_cast<double>(total_bytes) / 1e6;

  // Each variant keeps its best time over five rounds. The fastest round is the one least
  // disturbed by other work on the machine.
  constexpr int kRounds = 5;
  double best_ours = 1e9, best_files = 1e9, best_iconv = 1e9, best_decode = 1e9;
  std::size_t usages = 0, lines = 0, converted = 0;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    // The counts are reset every round, so the printed totals describe one pass over the files,
    // not the sum of five.
    usages = lines = 0;
    for (const auto& bytes : contents) {
      auto decoded = tavrel::decode_bytes(bytes);
      // A file that fails to decode ends the program with status 1 before any result is printed.
      if (!decoded) return 1;
      auto parsed = tavrel::parse_receipt_text("bench.cyo", decoded->label, decoded->text);
      usages += parsed.drug_usages.size();
      lines += parsed.line_count;
    }
    best_ours = std::min(best_ours, seconds_since(start));

    // This round decodes without parsing. The parse share is the difference from the combined time
    // above.
    start = Clock::now();
    for (const auto& bytes : contents) {
      if (!tavrel::decode_bytes(bytes)) return 1;
    }
    best_decode = std::min(best_decode, seconds_since(start));

    start = Clock::now();
    // This round reads each file from disk, so the gap to the in-memory round is the cost of I/O.
    for (const auto& p : paths) {
      auto parsed = tavrel::parse_receipt_file(p);
      if (!parsed) return 1;
    }
    best_files = std::min(best_files, seconds_since(start));

    start = Clock::now();
    converted = 0;
    for (const auto& bytes : contents) converted += iconv_cp932(cd, bytes);
    best_iconv = std::min(best_iconv, seconds_since(start));
  }
  iconv_close(cd);

  std::printf("claims files: %zu, %.1f MB, %zu lines, %zu drug usages (iconv wrote %.1f MB)\n", paths.size(), mb,
              lines, usages, static_cast<double>(converted) / 1e6);
  // The rate uses the best time: 50 MB in 0.25 s prints 250.0 ms and 200.0 MB/s.
  std::printf("decode + parse (in memory):    %8.1f ms  %7.1f MB/s\n", best_ours * 1e3, mb / best_ours);
  std::printf("decode only:                   %8.1f ms  %7.1f MB/s\n", best_decode * 1e3, mb / best_decode);
  std::printf("parse_receipt_file (with I/O): %8.1f ms  %7.1f MB/s\n", best_files * 1e3, mb / best_files);
  std::printf("iconv CP932 -> UTF-8 only:     %8.1f ms  %7.1f MB/s\n", best_iconv * 1e3, mb / best_iconv);
  // A ratio above 1 means decode and parse together take longer than iconv's conversion alone. For
  // example, 0.30 s against 0.20 s prints 1.50.
  std::printf("ratio (decode + parse) / iconv: %.2f\n", best_ours / best_iconv);
  if (!generated.empty()) {
    std::error_code ec;
    fs::remove_all(generated, ec);
  }
  return 0;
}
