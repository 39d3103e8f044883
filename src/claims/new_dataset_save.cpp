/*
 * Rechecks which found files are already stored and whether the pharmacy is admitted, and does so
 * under the store lock, then saves the dataset while that lock is still held. begin() takes the
 * lock and walks every saved dataset for its file and pharmacy fingerprints. It then prunes the
 * inspection it was given. save() then only writes if that walk succeeded.
 */
#include "claims/new_dataset_save.hpp"

#include <set>
#include <utility>
#include <vector>

#include "claims/dataset_storage.hpp"

namespace tavrel {

Result<NewClaimsDatasetSave> NewClaimsDatasetSave::begin(const std::filesystem::path& dir,
                                                         ReceiptImportInspection& found,
                                                         const std::optional<std::string>& pharmacy) {
  auto lock = StoreLock::acquire(dir);
  // Without the lock the save itself fails, with the store's own message.
  if (!lock) return NewClaimsDatasetSave(dir, std::nullopt);
  NewClaimsDatasetSave save(dir, std::move(*lock));

  // Fingerprints of every file already in any saved dataset, gathered while the lock is held.
  std::set<std::string, std::less<>> stored;
  std::vector<std::string> pharmacies;
  auto walked = for_each_dataset_file_without_lists(dir, [&](std::string, ReceiptDataset&& dataset) {
    stored.insert(std::make_move_iterator(dataset.file_fingerprints.begin()),
                  std::make_move_iterator(dataset.file_fingerprints.end()));
    if (dataset.pharmacy_fingerprint) pharmacies.push_back(std::move(*dataset.pharmacy_fingerprint));
  });
  // A failed walk is kept rather than returned, so begin() still succeeds, the later save()
  // reports the error, and found is left untouched.
  if (!walked) {
    save.failure_ = std::move(walked.error());
    return save;
  }
  if (pharmacy) TRY(check_pharmacy_against_saved(*pharmacy, pharmacies));

  std::vector<std::string> paths;
  std::vector<std::string> fingerprints;
  // Paths and fingerprints stay paired by index: three found files with the second already stored
  // leave two, and stored_since_ becomes 1.
  for (std::size_t i = 0; i < found.new_file_paths.size(); ++i) {
    if (stored.contains(found.new_file_fingerprints[i])) {
      ++save.stored_since_;
      continue;
    }
    paths.push_back(std::move(found.new_file_paths[i]));
    fingerprints.push_back(std::move(found.new_file_fingerprints[i]));
  }
  found.new_file_paths = std::move(paths);
  found.new_file_fingerprints = std::move(fingerprints);
  // The files dropped here join the inspection's repeated files, so its new and repeated counts
  // together still cover every file found.
  found.duplicate_file_count += save.stored_since_;
  return save;
}

Result<ReceiptDataset> NewClaimsDatasetSave::save(const NewReceiptDataset& dataset) const {
  if (failure_) return std::unexpected(*failure_);
  // The store's lock is ours already; the save takes it again for free.
  return save_receipt_dataset(dir_, dataset);
}

}  // namespace tavrel
