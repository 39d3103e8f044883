// What the end-to-end benchmarks share: clocks, the process's peak memory,
// temporary folders and the generated claims files by month.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <optional>
#include <vector>

#include "platform/files.hpp"
#include "platform/json.hpp"

namespace tavrel::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's own high-water mark of resident memory. Not getrusage: a
// process started by posix_spawn carries its parent's peak over the exec.
inline long peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6) / 1024;  // kilobytes
  }
  return -1;
}

// The measured call's request, written by the parent process; none (said on
// standard error) when it does not read.
inline std::optional<Json> read_payload(const std::filesystem::path& payload_file) {
  auto text = read_file(payload_file);
  auto payload = parse_json(text.value_or(""));
  if (!text || !payload) {
    std::fprintf(stderr, "cannot read %s\n", payload_file.c_str());
    return std::nullopt;
  }
  return std::move(*payload);
}

inline double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

inline std::filesystem::path make_temp_dir(const char* label) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(label) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

// The pharmacy's own monthly files ("YYYYMM_payer.cyo") by month; copies and
// the other pharmacy's file are left out.
inline std::map<std::string, std::vector<std::string>> claims_files_by_month(const std::filesystem::path& data_dir) {
  static const std::regex own(R"((\d{6})_[a-z]+\.cyo)");
  std::map<std::string, std::vector<std::string>> months;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir / "claims", ec)) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, own)) months[m[1]].push_back(entry.path().string());
  }
  for (auto& [month, paths] : months) std::sort(paths.begin(), paths.end());
  return months;
}

}  // namespace tavrel::bench
