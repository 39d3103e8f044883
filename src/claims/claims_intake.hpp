// The claims files a command was given, taken in once: each file opened,
// read, fingerprinted and decoded one time, the one pharmacy they name, the
// selection without repeated contents and, for the commands that want them,
// the dispensing events. The adopted-drug export, the prediction and the
// data-quality check take their claims from here, and a weekly update makes
// one intake and hands it from step to step, so that a week's files are
// opened once per command however many steps look at them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "claims/drug_master.hpp"
#include "claims/extractor.hpp"
#include "claims/import_fingerprints.hpp"
#include "claims/parser.hpp"
#include "claims/patient_key.hpp"
#include "records/errors.hpp"

namespace tavrel {

// The drug master a command settled on: the request's path, else the
// settings' (settings that cannot be read count as the defaults), loaded
// once for every step that names drugs.
struct ClaimsDrugMaster {
  std::optional<std::string> path;  // the one used, or none
  std::optional<DrugMaster> master;
  // A master that could not be loaded: the steps go on without one, and
  // each says so where its answer needs it.
  std::optional<Error> load_error;
};
ClaimsDrugMaster load_claims_drug_master(const std::optional<std::string>& requested_path);

struct ClaimsIntake {
  std::vector<std::string> paths;  // as selected, repeats included
  // One per path: the file read and decoded, or why it could not be.
  std::vector<Result<ClaimsText>> files;
  // The one pharmacy of the selection (absent when no file names one). Fails
  // as the pharmacy check does: with the first file, in selection order,
  // that could not be read or whose lines before its pharmacy record do not
  // read; then when the files name several pharmacies.
  Result<std::optional<std::string>> pharmacy = std::optional<std::string>();
  // The selection without a file whose content came earlier in it; fails
  // when a file's bytes could not be read.
  Result<SelectionFingerprints> selection = SelectionFingerprints{};
  // Taken with events: the events of the repeat-free selection, or, when a
  // file could not be read or decoded, of every file that could (each one
  // that could not an error entry, in selection order).
  std::optional<ExtractionResult> extraction;
  // The key and the drug master the fingerprints and the events were made
  // with; a step that settles on another key or master cannot use them.
  SecretKey key{};
  bool with_drug_master = false;

  // The files at `paths` that were read (each path once among them), in the
  // order of `paths`.
  std::vector<const ClaimsText*> files_at(const std::vector<std::string>& at) const;
  // True when every file was read and the events are those of the
  // repeat-free selection: then they are the events of every path exactly
  // when nothing repeats.
  bool extraction_is_of_selection() const;
};

enum class IntakeEvents : bool { without, with };

// Never fails: each failure is kept where the step that meets it answers it.
ClaimsIntake take_in_claims(const std::vector<std::string>& paths, const SecretKey& key,
                            const std::optional<DrugMaster>& drug_master, IntakeEvents events);

// The events of every path, repeats included, in selection order, with an
// error entry for each file that could not be read: the intake's own when
// they are that, else extracted again from the texts in memory.
ExtractionResult extraction_of_every_path(const ClaimsIntake& intake, const std::optional<DrugMaster>& drug_master);

}  // namespace tavrel
