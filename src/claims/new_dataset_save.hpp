// The saving of the dataset of the claims files a command found new. Which
// files are new and whether the pharmacy is admitted is decided at the start
// of the command, long before its end; meanwhile another process may have
// saved a dataset of the same files, or of another pharmacy's files into an
// empty store. So both are decided again under the datasets' store lock,
// which is held until the dataset is saved: a file is never stored twice
// (its events would count twice), and one store never holds two pharmacies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "claims/claims_dataset.hpp"
#include "claims/import_fingerprints.hpp"
#include "platform/store_lock.hpp"
#include "records/errors.hpp"

namespace tavrel {

class NewClaimsDatasetSave {
 public:
  // Takes the lock of the datasets at `dir` and reads their fingerprints
  // again. Fails only as the pharmacy check fails, when the saved datasets
  // no longer admit `pharmacy`. The files of `found` stored since it was
  // made leave its new files and count among its repeated ones. When the
  // store cannot be locked or read, `found` stays as it is and save() fails.
  static Result<NewClaimsDatasetSave> begin(const std::filesystem::path& dir, ReceiptImportInspection& found,
                                            const std::optional<std::string>& pharmacy);

  // How many of the files found new were stored since.
  std::uint64_t stored_since() const { return stored_since_; }

  // Saves the dataset, still under the lock.
  Result<ReceiptDataset> save(const NewReceiptDataset& dataset) const;

 private:
  NewClaimsDatasetSave(std::filesystem::path dir, std::optional<StoreLock> lock)
      : dir_(std::move(dir)), lock_(std::move(lock)) {}

  std::filesystem::path dir_;
  std::optional<StoreLock> lock_;
  std::optional<Error> failure_;  // the store could not be read again
  std::uint64_t stored_since_ = 0;
};

}  // namespace tavrel
