// tavrelorrin-cli: runs one back-end command through the same dispatcher as
// the window, against the real application data folder, and prints the answer.
//
//   tavrelorrin-cli [--bytes] COMMAND [PAYLOAD]
//   tavrelorrin-cli --help
//
// PAYLOAD is JSON text, or @FILE to read it from a file; without it the call
// carries no argument object. --bytes sends a raw byte payload instead.
// A payload larger or nested deeper than any command takes is refused before
// it is read. --help (or -h) prints the usage and every command with its
// argument keys.
// Exit status: 0 success, 1 the command failed, 2 usage error.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "commands/command_binding.hpp"
#include "commands/dispatcher.hpp"
#include "platform/files.hpp"
#include "platform/json_arguments.hpp"

namespace {

constexpr const char* kUsage = "usage: tavrelorrin-cli [--bytes] COMMAND [JSON | @FILE]\n"
                               "       tavrelorrin-cli --help\n";

void print_help() {
  std::cout << kUsage
            << "\nRuns one command through the window's dispatcher against the application data folder\n"
               "($XDG_DATA_HOME/tavrelorrin, else ~/.local/share/tavrelorrin) and prints its answer as JSON.\n"
               "JSON is the argument object, @FILE reads it from a file; without it the call carries none.\n"
               "--bytes sends a raw byte payload instead.\n"
               "Exit status: 0 success, 1 the command failed, 2 usage error.\n"
               "\nCommands (argument keys):\n";
  for (const tavrel::CommandRow& row : tavrel::command_table()) {
    std::cout << "  " << row.name;
    for (std::string_view key : row.keys) std::cout << ' ' << key;
    std::cout << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel;
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    print_help();
    return 0;
  }
  int i = 1;
  bool raw_bytes = false;
  if (i < argc && std::string(argv[i]) == "--bytes") {
    raw_bytes = true;
    ++i;
  }
  if (i >= argc || argc - i > 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::string name = argv[i];
  CommandPayload payload = CommandPayload::of(Json());
  if (raw_bytes) {
    payload = CommandPayload::raw_bytes();
  } else if (i + 1 < argc) {
    std::string text = argv[i + 1];
    if (text.starts_with("@")) {
      // Read no further than one byte past the largest arguments, whatever
      // size the file reports (a file of /proc reports none).
      auto bytes = read_file(text.substr(1), FileReadRules{.max_bytes = kMaxCommandArgumentsBytes});
      if (!bytes && bytes.error() == std::errc::file_too_large) {
        std::cerr << "tavrelorrin-cli: payload refused: "
                  << check_command_arguments_size(kMaxCommandArgumentsBytes + 1).error().message << "\n";
        return 2;
      }
      if (!bytes) {
        std::cerr << "tavrelorrin-cli: cannot read " << text.substr(1) << "\n";
        return 2;
      }
      text = std::move(*bytes);
    }
    auto doc = parse_command_arguments(text);
    if (!doc) {
      std::cerr << "tavrelorrin-cli: "
                << (command_arguments_refused(doc.error()) ? "payload refused: " : "payload is not JSON: ")
                << doc.error().message << "\n";
      return 2;
    }
    payload = CommandPayload::of(std::move(*doc));
  }
  CommandAnswer answer = dispatch_command(name, payload);
  std::fwrite(answer.json.data(), 1, answer.json.size(), stdout);
  std::fputc('\n', stdout);
  return answer.ok ? 0 : 1;
}
