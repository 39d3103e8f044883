// The data folder's own lock, taken once per command around the whole of it,
// so that a reset runs wholly before or wholly after every command that
// reads or writes the stores it clears (claims datasets, prediction
// snapshots, corrections, weekly runs, stock snapshots, the secret key):
// such commands take it shared, the resets exclusively. Without it a run
// beside a reset could store a dataset under the old key after the reset
// answered, or find a file deleted halfway through its reading. The window's
// worker thread, the command server and command-line drivers on the same
// folder all go through it.
#pragma once

#include <optional>

#include "platform/store_lock.hpp"
#include "records/errors.hpp"

namespace tavrel {

// How a command uses the data folder's stores that a reset clears.
enum class DataFolderUse {
  none,       // touches none of them: takes no lock and creates no folder
  shared,     // reads or writes them: many at once, never beside a reset
  exclusive,  // clears them: alone
};

// The lock file lies beside the data folder, as each store's lies beside its
// store ("tavrelorrin.lock"), so that taking it creates nothing inside the
// folder: a command that finds nothing stored leaves nothing behind.
fs::path data_folder_lock_path(const fs::path& data_folder);

// Waits for the data folder's lock in the mode `use` asks for; nothing for
// DataFolderUse::none. The data folder itself is not created.
Result<std::optional<StoreLock>> hold_data_folder(DataFolderUse use);

}  // namespace tavrel
