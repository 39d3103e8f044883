/*
 * Collects the drug keys that earlier weekly runs offer as order candidates, parsing only run
 * files not seen unchanged before. visit_run_files first asks the `known` callback about each run
 * file: it takes the file's identity and, when the index holds a readable entry for that identity,
 * adds its keys and skips the file. Otherwise the file is read and `visit` merges its keys and
 * records a fresh entry. `identity` is shared by the two callbacks, set by `known` just before
 * `visit` runs for the same file.
 */
#include "weekly_cockpit/earlier_runs.hpp"

#include <span>

#include "platform/binary_records.hpp"
#include "platform/store_index.hpp"
#include "weekly_cockpit/weekly_store.hpp"

namespace tavrel {

namespace {

// A run file's entry: whether it lists as a run, and its order candidates.
constexpr std::string_view kRunIndex = "weekly-run-order-candidates";
constexpr std::uint32_t kRunIndexVersion = 2;

struct RunShare {
  bool listed = false;
  std::vector<std::string> drug_keys;
};

// A file that does not parse as a run still gets an entry, with listed false and no keys, so it is
// not read again while it stays unchanged.
std::string entry_of(const std::optional<WeeklyCockpitRun>& run) {
  RunShare share;
  share.listed = run.has_value();
  if (run) {
    const DrugTextSet keys = previous_drug_keys(std::span<const WeeklyCockpitRun>(&*run, 1));
    share.drug_keys.assign(keys.begin(), keys.end());
  }
  BinaryWriter w;
  write_binary(w, share.listed);
  write_binary(w, share.drug_keys);
  return w.finish();
}

std::optional<RunShare> share_of(std::string_view entry) {
  BinaryReader r(entry);
  RunShare share;
  // An entry that is short or has bytes left over does not read, so the file is read again and its
  // entry rewritten.
  if (!read_binary(r, share.listed) || !read_binary(r, share.drug_keys) || !r.at_end()) return std::nullopt;
  return share;
}

}  // namespace

CommandResult<DrugTextSet> earlier_order_candidates(const std::filesystem::path& runs_folder) {
  const StoreIndex index(runs_folder, kRunIndex, kRunIndexVersion);
  DrugTextSet keys;
  std::optional<FileIdentity> identity;  // of the file at hand, asked before it is read
  auto visited = visit_run_files(
      runs_folder,
      [&](const std::filesystem::path& file) {
        identity = stored_file_identity(file);
        if (!identity) return false;
        auto entry = index.find(file, *identity);
        auto share = entry ? share_of(*entry) : std::nullopt;
        if (!share) return false;
        keys.insert(share->drug_keys.begin(), share->drug_keys.end());
        return true;
      },
      [&](const std::filesystem::path& file, std::optional<WeeklyCockpitRun>&& run) {
        const std::string entry = entry_of(run);
        if (run) keys.merge(previous_drug_keys(std::span<const WeeklyCockpitRun>(&*run, 1)));
        // A file changed while it was read is read again next time.
        if (identity && stored_file_identity(file) == identity) index.record(file, *identity, entry);
      });
  if (!visited) return std::unexpected(to_command_error(visited.error()));
  index.prune();
  return keys;
}

}  // namespace tavrel
