// The prediction request the weekly screen sends, for the tests, the
// benchmarks and the weekly driver: three history months, Monday to
// Saturday, every switch of the screen on. What differs between callers is
// in the shape.
#pragma once

#include <string>
#include <vector>

#include "platform/json.hpp"

namespace tavrel::datagen {

struct PredictionRequestShape {
  std::string start = {};
  std::string end = {};
  std::vector<std::string> files = {};
  std::string drug_master = {};
  std::vector<std::string> datasets = {};
  std::vector<std::string> snapshots = {};
  unsigned window_days = 0;  // early and late alike
  bool business_day_adjustment = false;
  double high_safety_factor = 1.0;
};

inline Json prediction_request_json(const PredictionRequestShape& s) {
  return Json{{"predictionStartDate", s.start},
              {"predictionEndDate", s.end},
              {"earlyWindowDays", s.window_days},
              {"lateWindowDays", s.window_days},
              {"historyMonths", 3},
              {"filePaths", s.files},
              {"savedDatasetIds", s.datasets},
              {"savedSnapshotIds", s.snapshots},
              {"drugMasterPath", s.drug_master},
              {"businessDayAdjustment", s.business_day_adjustment},
              {"includeAcute", false},
              {"includePrn", true},
              {"includeTopicalOnly", true},
              {"businessDays",
               {{"monday", true},
                {"tuesday", true},
                {"wednesday", true},
                {"thursday", true},
                {"friday", true},
                {"saturday", true},
                {"sunday", false}}},
              {"safetyFactors", {{"high", s.high_safety_factor}, {"medium", 1.25}, {"low", 1.5}}},
              {"useApprovedCorrections", true},
              {"useVisitCycleLearning", true},
              {"useApprovedSeasonalCorrections", true}};
}

}  // namespace tavrel::datagen
