// What every fuzz target shares: the input as text, the input written to a
// file for the readers that take a path (a scratch folder per process,
// removed at exit; TMPDIR decides where, so a RAM disk keeps it quick), and
// the check that a stored record survives its store rewriting it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/json.hpp"

namespace tavrel::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_folder(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// The input as the file `name` ("folder/file.json" makes the folder) of the
// scratch folder, replaced on every call.
inline std::filesystem::path input_file(const std::uint8_t* data, std::size_t size, std::string_view name) {
  std::filesystem::path path = scratch_folder() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::abort();
  return path;
}

// The input as the file `name` of the application data folder, for the
// stores that find their file there themselves: the scratch folder stands in
// for XDG_DATA_HOME.
inline std::filesystem::path app_data_file(const std::uint8_t* data, std::size_t size, std::string_view name) {
  static const bool pointed = ::setenv("XDG_DATA_HOME", scratch_folder().c_str(), 1) == 0;
  if (!pointed) std::abort();
  return input_file(data, size, "tavrelorrin/" + std::string(name));
}

// A record that a store read must come back whole when the store rewrites
// it (a decision recorded, a file name noted): its stored text can be
// written, reads again with the store's reader, and writes the same text.
template <class T, class Read>
void same_after_rewrite(const T& record, Read read_text) {
  const auto written = to_json_text(record, JsonStyle::pretty);
  if (!written) {
    std::fprintf(stderr, "a record that was read cannot be written again\n");
    std::abort();
  }
  const auto again = read_text(std::string_view(*written));
  if (!again) {
    std::fprintf(stderr, "the rewritten record does not read: %s\n%s\n", again.error().message.c_str(), written->c_str());
    std::abort();
  }
  const auto rewritten = to_json_text(*again, JsonStyle::pretty);
  if (!rewritten || *rewritten != *written) {
    std::fprintf(stderr, "the record changed on rewriting:\n%s\n----\n%s\n", written->c_str(),
                 rewritten ? rewritten->c_str() : "(cannot be written)");
    std::abort();
  }
}

}  // namespace tavrel::fuzz

namespace tavrel::fuzz {

// A stored file read a second time comes from the store index's entry, made
// at the first reading: both readings must give the same answer, as their
// JSON text (or both fail alike).
template <class Result>
void same_from_index(const Result& first, const Result& second, const char* what) {
  auto text = [](const Result& r) -> std::string {
    if (!r) return "failed";
    auto json = to_json_text(*r, JsonStyle::pretty);
    return json ? *json : "(cannot be written)";
  };
  if (first.has_value() != second.has_value() || text(first) != text(second)) {
    std::fprintf(stderr, "%s read otherwise from the store index:\n%s\n----\n%s\n", what, text(first).c_str(),
                 text(second).c_str());
    std::abort();
  }
}

}  // namespace tavrel::fuzz
