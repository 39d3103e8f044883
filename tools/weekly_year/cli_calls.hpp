// Calling tavrelorrin-cli from the weekly-year driver: one process a command,
// the payload handed over in a file, the answer read from its output.
#pragma once

#include <filesystem>
#include <string>

#include "platform/json.hpp"

namespace tavrel::weekly_year {

struct CliAnswer {
  bool ok = false;     // the CLI exited with 0 (the command succeeded)
  std::string text;    // the answer as printed, without the final newline
  Json json;           // the answer parsed; null when it is not JSON
};

class Cli {
 public:
  Cli(std::filesystem::path program, std::filesystem::path scratch)
      : program_(std::move(program)), scratch_(std::move(scratch)) {}

  // Runs one command; a CLI that cannot be started or that ends with a usage
  // error (exit status 2 or a signal) stops the driver.
  CliAnswer call(const std::string& command, const Json& payload);
  CliAnswer call(const std::string& command);

  // The command must succeed; its answer.
  Json expect_ok(const std::string& command, const Json& payload);
  Json expect_ok(const std::string& command);

 private:
  CliAnswer run(const std::string& command, const std::string* payload_text);

  std::filesystem::path program_;
  std::filesystem::path scratch_;
};

// Stops the driver with a message naming the current step.
[[noreturn]] void fail(const std::string& message);
void set_step(std::string step);

}  // namespace tavrel::weekly_year
