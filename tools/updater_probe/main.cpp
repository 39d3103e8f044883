// A stand-in for the installed program in the updater's tests: it tidies its
// folder as the window does at start, checks, downloads and installs an
// update over its own file exactly as the window's updater does (the running
// program's real path, the updater's thread), and restarts into what it
// installed with the same arguments. Never installed.
//
//   tavrelorrin-updater-probe MANIFEST_URL PUBLIC_KEY_FILE CA_FILE
//
// Exit status 1 with the updater's error text on stderr when the update fails.

#include <future>
#include <iostream>

#include "host/updater/install_record.hpp"
#include "host/updater/minisign.hpp"
#include "host/updater/program_file.hpp"
#include "host/updater/worker.hpp"
#include "platform/files.hpp"

using namespace tavrel;
using namespace tavrel::host;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tavrelorrin-updater-probe MANIFEST_URL PUBLIC_KEY_FILE CA_FILE\n";
    return 2;
  }
  auto key_text = read_file(argv[2]);
  auto key = key_text ? parse_minisign_public_key(*key_text) : std::unexpected(std::string("unreadable"));
  if (!key) {
    std::cerr << "the public key cannot be read: " << key.error() << "\n";
    return 2;
  }
  UpdaterSettings settings = release_updater_settings({argv[1]}, *key);
  settings.ca_file = argv[3];
  const auto program = settings.program;
  // As the window starts.
  if (!program.empty()) {
    remove_update_leftovers(program);
    settle_install_record(program, settings.current_version);
  }

  std::promise<std::expected<void, std::string>> result;
  {
    UpdaterWorker worker(settings);
    worker.post([&](Updater& updater) -> void {
      auto found = updater.check();
      if (!found || !*found) {
        result.set_value(std::unexpected(found ? std::string("no update found") : found.error()));
        return;
      }
      if (auto downloaded = updater.download((*found)->version, {}); !downloaded) {
        result.set_value(std::unexpected(downloaded.error()));
        return;
      }
      result.set_value(updater.install());
    });
    auto outcome = result.get_future().get();
    if (!outcome) {
      std::cerr << outcome.error() << "\n";
      return 1;
    }
  }
  restart_program(program, argv);
  std::cerr << "the updated program could not be started\n";
  return 3;
}
