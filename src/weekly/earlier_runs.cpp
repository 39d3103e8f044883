#include "weekly/earlier_runs.hpp"

#include <functional>
#include <span>

#include "platform/binary_records.hpp"
#include "platform/store_index.hpp"
#include "weekly/weekly_store.hpp"

namespace tavrel {

namespace {

// A run file's entry: whether it lists as a run, its order candidates and
// its time.
constexpr std::string_view kRunIndex = "weekly-run-order-candidates";
constexpr std::uint32_t kRunIndexVersion = 3;

struct RunShare {
  bool listed = false;
  std::vector<std::string> drug_keys;
  std::string generated_at;
};

std::string entry_of(const std::optional<WeeklyCockpitRun>& run) {
  RunShare share;
  share.listed = run.has_value();
  if (run) {
    share.generated_at = run->generated_at;
    const DrugTextSet keys = previous_drug_keys(std::span<const WeeklyCockpitRun>(&*run, 1));
    share.drug_keys.assign(keys.begin(), keys.end());
  }
  BinaryWriter w;
  write_binary(w, share.listed);
  write_binary(w, share.drug_keys);
  write_binary(w, share.generated_at);
  return w.finish();
}

std::optional<RunShare> share_of(std::string_view entry) {
  BinaryReader r(entry);
  RunShare share;
  if (!read_binary(r, share.listed) || !read_binary(r, share.drug_keys) || !read_binary(r, share.generated_at) ||
      !r.at_end()) {
    return std::nullopt;
  }
  return share;
}

// Visits every run file's share in folder order: from the index while the
// file is unchanged, else from the file, read now (then `read` has its run
// too) and recorded. Fails as visit_run_files fails.
Result<void> visit_run_shares(
    const std::filesystem::path& runs_folder,
    const std::function<void(const std::filesystem::path&, const RunShare&, std::optional<WeeklyCockpitRun>* read)>&
        visit) {
  const StoreIndex index(runs_folder, kRunIndex, kRunIndexVersion);
  std::optional<FileIdentity> identity;  // of the file at hand, asked before it is read
  auto visited = visit_run_files(
      runs_folder,
      [&](const std::filesystem::path& file) {
        identity = stored_file_identity(file);
        if (!identity) return false;
        auto entry = index.find(file, *identity);
        auto share = entry ? share_of(*entry) : std::nullopt;
        if (!share) return false;
        visit(file, *share, nullptr);
        return true;
      },
      [&](const std::filesystem::path& file, std::optional<WeeklyCockpitRun>&& run) {
        const std::string entry = entry_of(run);
        // A file changed while it was read is read again next time.
        if (identity && stored_file_identity(file) == identity) index.record(file, *identity, entry);
        if (auto share = share_of(entry)) visit(file, *share, &run);
      });
  if (!visited) return visited;
  index.prune();
  return {};
}

}  // namespace

Result<DrugTextSet> earlier_order_candidates(const std::filesystem::path& runs_folder) {
  DrugTextSet keys;
  auto visited = visit_run_shares(
      runs_folder, [&](const std::filesystem::path&, const RunShare& share, std::optional<WeeklyCockpitRun>*) {
        keys.insert(share.drug_keys.begin(), share.drug_keys.end());
      });
  TRY(std::move(visited));
  return keys;
}

Result<std::optional<WeeklyCockpitRun>> latest_listed_run(const std::filesystem::path& runs_folder) {
  // The newest time and the first file in folder order that has it; its
  // run when the file was read just now.
  std::optional<std::string> newest;
  std::filesystem::path newest_file;
  std::optional<WeeklyCockpitRun> newest_run;
  auto visited = visit_run_shares(runs_folder, [&](const std::filesystem::path& file, const RunShare& share,
                                                   std::optional<WeeklyCockpitRun>* read) {
    if (!share.listed || (newest && !(share.generated_at > *newest))) return;
    newest = share.generated_at;
    newest_file = file;
    newest_run.reset();
    if (read) newest_run = std::move(*read);
  });
  TRY(std::move(visited));
  if (!newest || newest_run) return newest_run;
  // Only that file is read.
  visited = visit_run_files(
      runs_folder, [&](const std::filesystem::path& file) { return file != newest_file; },
      [&](const std::filesystem::path&, std::optional<WeeklyCockpitRun>&& run) { newest_run = std::move(run); });
  if (visited && newest_run && newest_run->generated_at == *newest) return newest_run;
  // The file changed meanwhile: every run is read.
  return latest_run(runs_folder);
}

}  // namespace tavrel
