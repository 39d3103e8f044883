// One store's read, change and rewrite at a time, across processes: the
// window, a second window on another data folder's copy, and the
// command-line driver may all change the same files. Each store takes an
// exclusive advisory lock (flock) on a file "<store>.lock" beside its folder
// or file around the whole of it, so that no acknowledged write is lost to a
// rewrite that started from an older reading.
//
// The lock is taken per opening, so threads of one process exclude each other
// too; a thread that already holds a store's lock takes it again for free
// (a reset clearing a store through the store's own operations).
//
// A lock file may also be taken shared, by many holders at once, none of
// them beside an exclusive holder: the data folder's lock, which commands
// take shared and a reset exclusively.
#pragma once

#include <filesystem>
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

  // Waits until `lock_file` itself is ours in `mode`. A thread holding it
  // already takes it again for free when it holds it exclusively or asks
  // for it shared; asking exclusively while holding it shared would wait on
  // itself, and fails at once with errc::resource_deadlock_would_occur.
  static IoResult<StoreLock> acquire_file(const fs::path& lock_file, LockMode mode);

  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&&) = delete;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  explicit StoreLock(fs::path key) : key_(std::move(key)) {}
  fs::path key_;  // the lock file; empty once moved from
};

// The lock file of a store.
fs::path store_lock_path(const fs::path& store);

}  // namespace tavrel
