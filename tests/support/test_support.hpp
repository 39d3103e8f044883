// Shared test fixtures: a private application data folder and a recording
// stand-in for the operating system's open tool.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/json_arguments.hpp"

namespace tavrel::testing {

inline std::filesystem::path make_temp_dir(const char* label) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(label) + "-XXXXXX")).string();
  char* made = ::mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

// The names in a folder, sorted; a folder that cannot be listed fails the
// test with its exception.
inline std::vector<std::string> file_names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Runs a command through the dispatcher with a JSON payload given as text,
// read as the window and the driver read it.
inline CommandAnswer call_command(std::string_view name, std::string_view payload = "null") {
  auto doc = parse_command_arguments(payload);
  EXPECT_TRUE(doc.has_value()) << payload;
  return dispatch_command(name, CommandPayload::of(doc.value_or(Json())));
}

// Points XDG_DATA_HOME at a fresh temporary folder for the test's lifetime.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("tavrel-test");
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    data_dir_ = root_ / "tavrelorrin";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& root() const { return root_; }

  void write_data_file(const std::string& name, const std::string& content) {
    std::filesystem::create_directories((data_dir_ / name).parent_path());
    std::ofstream(data_dir_ / name, std::ios::binary) << content;
  }

  static CommandAnswer call(std::string_view name, std::string_view payload = "null") {
    return call_command(name, payload);
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
};

// Puts a fake open tool first on PATH; it appends its arguments, one call per
// line, to a log and exits with the status written into a file.
class FakeOpenTool {
 public:
  explicit FakeOpenTool(const std::filesystem::path& dir) : dir_(dir / "bin") {
    std::filesystem::create_directories(dir_);
    log_ = dir_ / "calls.log";
    status_ = dir_ / "status";
    set_exit_status(0);
    for (const char* name : {"xdg-open", "open"}) {
      auto tool = dir_ / name;
      std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log_.string() << "'\nexit $(cat '"
                          << status_.string() << "')\n";
      std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }
    old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpenTool() { ::setenv("PATH", old_path_.c_str(), 1); }

  void set_exit_status(int status) { std::ofstream(status_) << status; }
  std::string calls() const { return read_file(log_).value_or(""); }

 private:
  std::filesystem::path dir_, log_, status_;
  std::string old_path_;
};

}  // namespace tavrel::testing
