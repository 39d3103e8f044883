/*
 * Takes in a command's claims files once. Each path is read along with a digest of its bytes, and
 * the pharmacy fingerprints are checked to name at most one pharmacy. The digests become a
 * repeat-free selection, and events are extracted only when asked for. take_in_claims fills a
 * ClaimsIntake in that order. files_at, extraction_is_of_selection and extraction_of_every_path
 * then let later steps reuse the decoded texts instead of reopening files.
 */
#include "claims/claims_intake.hpp"

#include <algorithm>
#include <set>

#include "records/settings.hpp"

namespace tavrel {

namespace {

constexpr std::string_view kSeveralPharmaciesMessage =
    "選択した.cyoに複数の薬局データが含まれる可能性があります。薬局ごとに分けて取り込んでください。";
constexpr std::string_view kUnreadableSelectionMessage = "選択した.cyoを読み取れませんでした。";

// Fails at the first file in selection order that was not read or whose material fails. A file
// with no material adds nothing. The set merges duplicates, so three files of one pharmacy give
// one fingerprint, two pharmacies give an error, and none gives an empty result.
Result<std::optional<std::string>> pharmacy_of(const std::vector<Result<ClaimsText>>& files, const SecretKey& key) {
  std::set<std::string, std::less<>> fingerprints;
  for (const auto& file : files) {
    if (!file) return std::unexpected(file.error());
    auto material = TRY(yk_pharmacy_material(*file));
    if (material) fingerprints.insert(pharmacy_fingerprint(key, *material));
  }
  if (fingerprints.size() >= 2) return fail(ErrorCode::parse_failed, std::string(kSeveralPharmaciesMessage));
  if (fingerprints.empty()) return std::optional<std::string>();
  return std::optional<std::string>(*fingerprints.begin());
}

// The events of the files read, with an error entry for each one that was
// not, in selection order.
ExtractionResult extract_read_files(const ClaimsIntake& intake, const std::optional<DrugMaster>& drug_master) {
  std::vector<const ClaimsText*> read;
  std::vector<Error> errors;
  for (const auto& file : intake.files) {
    if (file) {
      read.push_back(&*file);
    } else {
      errors.push_back(file.error());
    }
  }
  ExtractionResult result = extract_events(read, drug_master, intake.key);
  // Errors are assigned after extraction, replacing any that extract_events set, so the list holds
  // exactly the files that could not be read, in selection order.
  result.errors = std::move(errors);  // a file read makes no error
  return result;
}

}  // namespace

ClaimsDrugMaster load_claims_drug_master(const std::optional<std::string>& requested_path) {
  ClaimsDrugMaster out;
  // An explicit path wins over the settings. A load failure is kept rather than returned, so the
  // result holds either a master or the reason for not having one.
  out.path = requested_path ? requested_path : settings_or_default().drug_master_path;
  auto loaded = load_drug_master(out.path);
  if (loaded) {
    out.master = std::move(*loaded);
  } else {
    out.load_error = loaded.error();
  }
  return out;
}

std::vector<const ClaimsText*> ClaimsIntake::files_at(const std::vector<std::string>& at) const {
  std::vector<const ClaimsText*> out;
  out.reserve(at.size());
  for (const auto& path : at) {
    // A linear search per requested path. Paths whose read failed are skipped, and the first read
    // entry with a matching path is taken.
    auto found = std::ranges::find_if(files, [&](const Result<ClaimsText>& file) { return file && file->path == path; });
    if (found != files.end()) out.push_back(&**found);
  }
  return out;
}

bool ClaimsIntake::extraction_is_of_selection() const {
  // Returns false when the selection failed or any single file was not read. In that case any
  // extraction came from extract_read_files.
  return selection.has_value() && std::ranges::all_of(files, [](const Result<ClaimsText>& file) { return file.has_value(); });
}

ClaimsIntake take_in_claims(const std::vector<std::string>& paths, const SecretKey& key,
                            const std::optional<DrugMaster>& drug_master, IntakeEvents events) {
  ClaimsIntake intake;
  intake.paths = paths;
  intake.key = key;
  intake.with_drug_master = drug_master.has_value();
  intake.files.reserve(paths.size());
  // The fingerprints are of the bytes: a file that does not decode still has
  // one.
  std::vector<std::optional<std::string>> digests(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The digest slot for each path is handed to read_claims_file together with the read.
    intake.files.push_back(read_claims_file(paths[i], ClaimsDigest::with, &digests[i]));
  }
  intake.pharmacy = pharmacy_of(intake.files, key);

  // The selection needs a digest for every path. One missing digest fails the whole selection; for
  // example, 4 paths with 1 unreadable give no selection at all.
  if (std::ranges::all_of(digests, [](const auto& digest) { return digest.has_value(); })) {
    // These texts carry only each path and its digest, which is all that fingerprint_selection is
    // given here.
    std::vector<ClaimsText> by_digest(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      by_digest[i].path = paths[i];
      by_digest[i].content_digest = *digests[i];
    }
    intake.selection = fingerprint_selection(by_digest, key);
  } else {
    intake.selection = fail(ErrorCode::read_failed, std::string(kUnreadableSelectionMessage));
  }

  if (events == IntakeEvents::with) {
    // When every file was read, only the unique paths are extracted, so repeated contents are not
    // counted twice. Otherwise every file that was read is extracted.
    intake.extraction = intake.extraction_is_of_selection()
                            ? extract_events(intake.files_at(intake.selection->unique_file_paths), drug_master, key)
                            : extract_read_files(intake, drug_master);
  }
  return intake;
}

ExtractionResult extraction_of_every_path(const ClaimsIntake& intake, const std::optional<DrugMaster>& drug_master) {
  // The stored extraction already covers every path when it came from extract_read_files or when
  // nothing repeated. For example, with paths a, b and a copy of a, the selection extraction
  // covers 2 files, so the events are extracted again over all 3.
  const bool same = intake.extraction &&
                    (!intake.extraction_is_of_selection() || intake.selection->repeated_file_count == 0);
  if (same) return *intake.extraction;
  // Repeats are read again from memory, each with its own file name.
  return extract_read_files(intake, drug_master);
}

}  // namespace tavrel
