// Reading many stored files side by side, and reading them ahead of need on
// threads that yield the processor to the work of the moment. What is read
// ahead stands in for a reading at the end only where a file is still there
// unchanged (same size, same time stamp); every other file is read then.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace tavrel {

// Reads `files` with `read`, up to `readers` at once; each result keeps its
// file's place. A set `stop` ends the reading early, leaving the rest none.
template <class Result, class Read>
std::vector<std::optional<Result>> read_files_side_by_side(const std::vector<std::filesystem::path>& files,
                                                           std::size_t readers, const Read& read,
                                                           const std::atomic<bool>* stop = nullptr) {
  std::vector<std::optional<Result>> out(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (stop && stop->load()) return;
      out[i] = read(files[i]);
    }
  };
  const std::size_t workers =
      std::min<std::size_t>({readers, std::max(1u, std::thread::hardware_concurrency()), files.size()});
  std::vector<std::jthread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  return out;
}

// What tells a file read before from one changed since; none when the file
// cannot be asked.
using FileStamp = std::pair<std::uintmax_t, std::filesystem::file_time_type>;
inline std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return FileStamp{size, time};
}

// Lists files and reads them on a thread of low priority from its making,
// `readers` at once; the reading stops early when it is dropped unfinished.
template <class Result>
class FilesReadAhead {
 public:
  // The files to read, none when they cannot be listed (nothing is read
  // ahead then).
  using List = std::function<std::optional<std::vector<std::filesystem::path>>()>;
  using Read = std::function<Result(const std::filesystem::path&)>;

  // `done` (if any) is called on the reading thread when the reading ends.
  FilesReadAhead(List list, Read read, std::size_t readers, std::function<void()> done = {}) : read_(std::move(read)) {
    worker_ = std::jthread([this, list = std::move(list), readers, done = std::move(done)] {
      lower_thread_priority();  // every reader thread started here inherits it
      if (auto files = list()) {
        // Each stamp is taken before its file is read.
        for (const auto& path : *files) stamps_.push_back(file_stamp(path));
        files_ = std::move(*files);
        reads_ = read_files_side_by_side<Result>(files_, readers, read_, &stop_);
      }
      if (done) done();
    });
  }
  ~FilesReadAhead() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  FilesReadAhead(const FilesReadAhead&) = delete;
  FilesReadAhead& operator=(const FilesReadAhead&) = delete;

  // The results of `files` (as listed now), in their order: a file read ahead
  // is taken as read when `usable` holds of its result and it has not
  // changed since; the others are read now, `readers` at once. Called once.
  template <class Usable>
  std::vector<Result> finish(const std::vector<std::filesystem::path>& files, std::size_t readers,
                             const Usable& usable) {
    if (worker_.joinable()) worker_.join();
    std::map<std::filesystem::path, std::size_t> ahead;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (reads_[i] && stamps_[i] && usable(*reads_[i], files_[i])) ahead.emplace(files_[i], i);
    }
    std::vector<std::optional<Result>> reads(files.size());
    std::vector<std::filesystem::path> unread;
    std::vector<std::size_t> unread_at;
    for (std::size_t k = 0; k < files.size(); ++k) {
      auto found = ahead.find(files[k]);
      if (found != ahead.end() && file_stamp(files[k]) == stamps_[found->second]) {
        reads[k] = std::move(reads_[found->second]);
      } else {
        unread.push_back(files[k]);
        unread_at.push_back(k);
      }
    }
    reads_.clear();
    auto late = read_files_side_by_side<Result>(unread, readers, read_);
    for (std::size_t j = 0; j < unread.size(); ++j) reads[unread_at[j]] = std::move(late[j]);
    std::vector<Result> out;
    out.reserve(reads.size());
    for (auto& read : reads) out.push_back(std::move(*read));
    return out;
  }

 private:
  Read read_;
  std::atomic<bool> stop_{false};
  std::vector<std::filesystem::path> files_;
  std::vector<std::optional<FileStamp>> stamps_;
  std::vector<std::optional<Result>> reads_;
  std::jthread worker_;  // last: it starts once the rest is there
};

}  // namespace tavrel
