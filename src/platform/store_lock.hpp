// One store's read, change and rewrite at a time, across processes: the
// window, a second window on another data folder's copy, and the
// command-line driver may all change the same files. Each store takes an
// exclusive advisory lock (flock) on a file "<store>.lock" beside its folder
// or file around the whole of it, so that no acknowledged write is lost to a
// rewrite that started from an older reading.
//
// The lock is taken per opening, so threads of one process exclude each other
// too; a thread that already holds a lock takes it again for free (a reset
// clearing a store through the store's own operations). Locks are told apart
// by what they lock (device and inode), not by the path that reached it.
//
// A folder itself may also be locked, shared by many holders at once or
// exclusively by one: the data folder, which commands take shared and a
// reset exclusively. The lock is on the folder's own descriptor, so every
// path that leads to the folder (a link, another XDG_DATA_HOME) takes one and
// the same lock, nothing is created beside or inside it, and no one who may
// not open the folder can take it.
#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "platform/files.hpp"

namespace tavrel {

enum class LockMode { shared, exclusive };

class StoreLock {
 public:
  // Waits until the lock of `store` (a store's folder or file) is ours. The
  // lock file is created when missing (0600, never through a link), with
  // the folder it lies in.
  static IoResult<StoreLock> acquire(const fs::path& store);

  // A look at the folder before its lock is waited for; an error refuses it.
  using FolderCheck = std::function<std::error_code(int fd)>;

  // Waits until the folder `folder` (links followed) is ours in `mode`. A
  // folder removed or replaced while this waited is locked afresh where the
  // path leads now; errc::no_such_file_or_directory when nothing is there.
  // `check`, when given, sees each folder opened before its lock is waited
  // for. A thread holding it already takes it again for free when it holds
  // it exclusively or asks for it shared; asking exclusively while holding
  // it shared would wait on itself, and fails at once with
  // errc::resource_deadlock_would_occur. Nothing is created.
  static IoResult<StoreLock> acquire_folder(const fs::path& folder, LockMode mode, const FolderCheck& check = {});

  // Ends this holder of the folder `folders.front()`, made only so that it
  // could be locked (by this holder or another); the rest of `folders`,
  // deepest first, are folders above it that this holder made. When this is
  // the thread's last holder and nothing is stored in the folder, it is
  // removed once no one else anywhere holds it (waiting for them to end),
  // and then each of the others that is empty: folders made only to be
  // locked leave nothing behind, whichever of their holders ends last. One
  // waiting for the lock finds the folder gone and locks where the path
  // leads then.
  void release_removing_empty(std::span<const fs::path> folders);

  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&&) = delete;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

  // What a lock locks: the file's or folder's identity.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const Identity&) const = default;
  };

 private:
  explicit StoreLock(Identity key) : key_(key), engaged_(true) {}
  // Takes the lock of the open file or folder `fd` (closed on failure) for
  // this thread, or one more holder of it; none when `path`, given, no
  // longer leads to it once the lock is ours.
  static IoResult<std::optional<StoreLock>> lock_opened(int fd, LockMode mode, const fs::path* path);
  void release();
  Identity key_;
  bool engaged_ = false;  // false once moved from or released
};

// The lock file of a store.
fs::path store_lock_path(const fs::path& store);

}  // namespace tavrel
