// The data folder's own lock, taken once per command around the whole of it,
// so that a reset runs wholly before or wholly after every command that
// reads or writes the stores it clears (claims datasets, prediction
// snapshots, corrections, weekly runs, stock snapshots, the secret key):
// such commands take it shared, the resets exclusively. Without it a run
// beside a reset could store a dataset under the old key after the reset
// answered, or find a file deleted halfway through its reading. The window's
// worker thread, the command server and command-line drivers on the same
// folder all go through it, whatever path leads them to the folder.
#pragma once

#include <optional>
#include <vector>

#include "platform/store_lock.hpp"
#include "records/errors.hpp"

namespace tavrel {

// How a command uses the data folder's stores that a reset clears.
enum class DataFolderUse {
  none,       // touches none of them: takes no lock and creates no folder
  shared,     // reads or writes them: many at once, never beside a reset
  exclusive,  // clears them: alone
};

// The data folder held for one command. The lock is the folder's own (see
// StoreLock::acquire_folder), so it needs nothing outside the folder and
// nothing inside it. A folder that is not there yet is made to be locked, so
// that nothing can begin in it unseen while the command runs; when the
// commands that used it leave it empty, the one that made it (or a folder
// above it) removes it again with the folders it made above it, once the
// others are done: commands that find nothing stored leave nothing behind,
// however many ran at once.
class DataFolderHold {
 public:
  DataFolderHold() = default;
  DataFolderHold(StoreLock lock, std::vector<fs::path> made) : lock_(std::move(lock)), made_(std::move(made)) {}
  DataFolderHold(DataFolderHold&&) noexcept = default;
  DataFolderHold& operator=(DataFolderHold&&) = delete;
  ~DataFolderHold();

  bool locked() const { return lock_.has_value(); }

 private:
  std::optional<StoreLock> lock_;
  std::vector<fs::path> made_;  // the folder and those made above it, deepest first; empty when none was made
};

// Waits for the data folder's lock in the mode `use` asks for; nothing for
// DataFolderUse::none. A data folder that cannot be made (its parent, or a
// folder above, is not the user's to write) holds nothing, and none can be
// stored: the command runs without the lock. A folder another user owns or
// may open is refused (see app_data_dir) before its lock is waited for.
Result<DataFolderHold> hold_data_folder(DataFolderUse use);

}  // namespace tavrel
