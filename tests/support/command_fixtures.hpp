// Requests and imports that several command tests need on generated data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "prediction_request.hpp"
#include "support/test_support.hpp"

namespace tavrel::testing {

// A prediction request over the given claims files and period: three
// history months, Monday to Saturday, every switch of the weekly screen on.
inline Json prediction_request_json(const std::string& start, const std::string& end,
                                   const std::vector<std::string>& paths, const std::string& drug_master,
                                   const std::vector<std::string>& datasets = {},
                                   const std::vector<std::string>& snapshots = {}) {
  return datagen::prediction_request_json({.start = start,
                                           .end = end,
                                           .files = paths,
                                           .drug_master = drug_master,
                                           .datasets = datasets,
                                           .snapshots = snapshots});
}

// An adopted-drug export of the given claims files into `out_dir`, with the
// quantity statistics, as the export screen sends it.
inline Json market_export_json(const std::vector<std::string>& paths, const std::string& out_dir,
                               const std::optional<std::string>& drug_master = std::nullopt,
                               bool csv_with_bom = false) {
  Json j{{"filePaths", paths},
         {"sourceKind", "auto"},
         {"outputDir", out_dir},
         {"includeQuantityStats", true},
         {"csvWithBom", csv_with_bom}};
  j["drugMasterPath"] = drug_master ? Json(*drug_master) : Json(nullptr);
  return j;
}

// Previews a stock file, infers its columns and imports it with the inferred
// mapping, as the import panel does; answers the import's snapshot record.
// The column mapping the inference gives a stock CSV (commands that touch
// no stored data).
inline Json inferred_stock_mapping(const std::string& stock_path) {
  auto preview = parse_json(call_command("preview_stock_csv", Json{{"filePath", stock_path}}.dump()).json)
                     .value_or(Json());
  auto inference = parse_json(call_command("infer_stock_csv_columns",
                                                Json{{"headers", preview["headers"]},
                                                     {"sampleRows", preview["rows"]},
                                                     {"headerSignature", preview["headerSignature"]}}
                                                    .dump())
                                  .json)
                       .value_or(Json());
  return inference["mapping"];
}

inline Json import_stock_with_inferred_columns(const std::string& stock_path) {
  auto imported = call_command(
      "import_stock_snapshot_command",
      Json{{"request", {{"filePath", stock_path}, {"columnMapping", inferred_stock_mapping(stock_path)}}}}.dump());
  EXPECT_TRUE(imported.ok) << imported.json;
  return parse_json(imported.json).value_or(Json())["snapshot"];
}

}  // namespace tavrel::testing
