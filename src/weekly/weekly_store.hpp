// The weekly run store: one pretty-printed JSON file per run in the folder
// weekly_cockpit, named by the run id. New runs are created exclusively;
// rewrites go through a unique temporary file beside the run and a rename, so
// a run file is whole at every moment. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store_lock.hpp"
#include "records/errors.hpp"
#include "weekly/weekly_records.hpp"

namespace tavrel {

// The application data folder joined with "weekly_cockpit"; touches no file.
Result<std::filesystem::path> weekly_cockpit_dir();

// Run ids are ASCII letters, digits and "_" only, at least one of them.
bool is_valid_run_id(std::string_view id);
Result<std::filesystem::path> run_path(const std::filesystem::path& folder, std::string_view id);

// Stores a new run; an existing file of the same id is never replaced.
Result<void> save_run(const std::filesystem::path& folder, const WeeklyCockpitRun& run);
// Stores a new run under its id or, when that is taken (two runs within one
// millisecond), the first free of "<id>_1" to "<id>_99", which becomes the
// run's id.
Result<void> save_new_run(const std::filesystem::path& folder, WeeklyCockpitRun& run);
// The lock of the folder's runs, held around a read, change and rewrite of
// one (the store's own operations take it themselves).
Result<StoreLock> lock_runs(const std::filesystem::path& folder);
// Replaces the run's file whole through a temporary file.
Result<void> write_run(const std::filesystem::path& folder, const WeeklyCockpitRun& run);
// A file whose run id differs from its name does not read; a run without a
// file is not found (FILE_NOT_FOUND).
Result<WeeklyCockpitRun> read_run(const std::filesystem::path& folder, std::string_view id);
// Every readable run, newest generatedAt first; an unparsable file is left
// out, an unreadable one fails the listing.
Result<std::vector<WeeklyCockpitRun>> list_runs(const std::filesystem::path& folder);
// Hands every readable run to `visit` in folder order, one at a time, so
// that a caller needing only part of each run never holds them all. Fails
// as list_runs does.
Result<void> visit_runs(const std::filesystem::path& folder,
                                   const std::function<void(WeeklyCockpitRun&&)>& visit);
// As visit_runs, for a caller that keeps what it takes of each run file:
// for each run file in folder order, `known(file)` answers whether the
// caller knows the file already; when not, the file is read (a file that
// cannot be read fails as in visit_runs) and `visit(file, run)` gets its run,
// or none when it does not parse or names another run.
Result<void> visit_run_files(
    const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& known,
    const std::function<void(const std::filesystem::path&, std::optional<WeeklyCockpitRun>&&)>& visit);
// The first run of list_runs (the greatest generatedAt), none without runs.
Result<std::optional<WeeklyCockpitRun>> latest_run(const std::filesystem::path& folder);
// A run without a file counts as deleted.
Result<void> delete_run(const std::filesystem::path& folder, std::string_view id);
// Removes every run file and temporary file; answers how many.
Result<std::uint64_t> clear_runs(const std::filesystem::path& folder);
// Records export file names in a run; a name not given stays as it was.
Result<WeeklyCockpitRun> set_output_file_names(const std::filesystem::path& folder, std::string_view id,
                                                          const std::optional<std::string>& csv_file_name,
                                                          const std::optional<std::string>& pdf_file_name);

}  // namespace tavrel
