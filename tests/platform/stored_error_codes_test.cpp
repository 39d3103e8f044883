// The stored records that list failures read back only the codes their
// writers can write, by every reader of the record; writing takes any code.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adopted_drugs/export_snapshots.hpp"
#include "platform/binary_forms.hpp"
#include "platform/binary_records.hpp"
#include "platform/json_stream.hpp"
#include "prediction/snapshot_records.hpp"
#include "prediction/prediction_store_fixtures.hpp"

namespace tavrel {
namespace {

// Each reading of a record whose one listed failure has the given code: the
// reader and its failure, if any (the binary form's without a message).
struct Reading {
  // Names which reading this is; it appears in failure messages, and the refused-code check uses
  // it to skip the binary reading.
  const char* reader;
  // Empty when the reading succeeded. The binary reading sets a default Error, so only whether it
  // is present carries meaning there.
  std::optional<Error> failure;
};
using Readings = std::function<std::vector<Reading>(ErrorCode)>;

// Turns a read Result into a Reading: an empty failure on success, otherwise a copy of the error
// the read returned.
template <class T>
Reading reading(const char* reader, const Result<T>& read) {
  return Reading{reader, read ? std::nullopt : std::optional<Error>(read.error())};
}

// Returns three readings in a fixed order: stream, document, binary. The second test picks the
// document reading by position, as index 1, so the order must stay.
std::vector<Reading> prediction_snapshot_readings(ErrorCode code) {
  auto snapshot = testing::prediction_snapshot("inventory_prediction_1", "2026-05-01T09:00:00+00:00", 1);
  // The record lists exactly one failure, so whether each reader accepts it depends only on this
  // code.
  snapshot.errors = {Error(code, "読めません", "a.UKE")};
  // Writing must succeed for every code, refused ones included; value() would throw if the writer
  // turned a code down.
  const std::string text = to_json_text(snapshot, JsonStyle::pretty).value();
  // The binary round trip gives only success or failure, with no code or message to compare.
  const bool binary = from_binary<InventoryPredictionSnapshot>(to_binary(snapshot)).has_value();
  return {reading("stream", read_stream_document<InventoryPredictionSnapshot>(text)),
          reading("document", read_json_text<InventoryPredictionSnapshot>(text)),
          Reading{"binary", binary ? std::nullopt : std::optional<Error>(Error())}};
}

// The conversion snapshot has only a document reader, so its one reading sits at index 0.
std::vector<Reading> conversion_snapshot_readings(ErrorCode code) {
  ConversionSnapshot snapshot;
  snapshot.id = "conversion_20240101-1";
  snapshot.generated_at = "2024-01-01T00:00:00+00:00";
  snapshot.errors = {Error(code, "読めません", "a.UKE")};
  snapshot.app_version = "1.2.3";
  return {reading("document", read_json_text<ConversionSnapshot>(to_json_text(snapshot, JsonStyle::pretty).value()))};
}

// Each case pairs a record with codes that every reader must take back without a failure and codes
// that every reader must refuse.
TEST(StoredErrorCodes, EachRecordReadsBackOnlyTheCodesItsWriterWrites) {
  struct Case {
    const char* record;
    Readings readings;
    std::vector<ErrorCode> accepted;
    std::vector<ErrorCode> refused;
  };
  // The two lists differ. For example, permission_denied is refused by the prediction snapshot but
  // accepted by the conversion snapshot.
  const std::vector<Case> cases = {
      {"prediction snapshot", prediction_snapshot_readings,
       {ErrorCode::read_failed, ErrorCode::snapshot_not_reusable},
       {ErrorCode::permission_denied}},
      {"conversion snapshot", conversion_snapshot_readings,
       {ErrorCode::permission_denied, ErrorCode::parse_failed},
       {ErrorCode::invalid_prediction_period, ErrorCode::secret_key_unavailable}},
  };
  for (const auto& c : cases) {
    for (ErrorCode code : c.accepted) {
      for (const auto& r : c.readings(code)) {
        // gtest evaluates the streamed message only when the expectation fails, which is when
        // failure is set, so the dereference is reached only with a value.
        EXPECT_FALSE(r.failure) << c.record << " " << r.reader << " " << enum_name(code) << ": "
                                << r.failure->message;
      }
    }
    for (ErrorCode code : c.refused) {
      for (const auto& r : c.readings(code)) {
        // ASSERT ends the test at the first refused code that read back without a failure, before
        // the failure is dereferenced below.
        ASSERT_TRUE(r.failure) << c.record << " " << r.reader << " " << enum_name(code);
        // The binary failure has no code or message, so only the text readers are checked for
        // parse_failed and the wording.
        if (std::string_view(r.reader) == "binary") continue;
        EXPECT_EQ(r.failure->code, ErrorCode::parse_failed);
        // The message begins with the code's enum_name in backquotes, for example "unknown variant
        // `PERMISSION_DENIED`".
        EXPECT_TRUE(r.failure->message.starts_with("unknown variant `" + std::string(enum_name(code)) + "`"))
            << c.record << " " << r.reader << ": " << r.failure->message;
      }
    }
  }
}

// The document reader's refusal names, in order, every code the record's list accepts: twelve for
// the prediction snapshot, eight for the conversion snapshot.
TEST(StoredErrorCodes, ADocumentNamesTheCodesItsListAccepts) {
  // Index 1 is the document reading, from the order that prediction_snapshot_readings returns.
  auto refused = prediction_snapshot_readings(ErrorCode::permission_denied);
  ASSERT_TRUE(refused[1].failure);
  EXPECT_EQ(refused[1].failure->message,
            "unknown variant `PERMISSION_DENIED`, expected one of `INVALID_EXTENSION`, `FILE_NOT_FOUND`, "
            "`ENCODING_DETECTION_FAILED`, `READ_FAILED`, `PARSE_FAILED`, `OUTPUT_WRITE_FAILED`, "
            "`UNSAFE_OUTPUT_DETECTED`, `INVALID_PREDICTION_PERIOD`, `INVALID_HISTORY_MONTHS`, "
            "`SECRET_KEY_UNAVAILABLE`, `SNAPSHOT_NOT_FOUND`, `SNAPSHOT_NOT_REUSABLE`");
  // snapshot_not_found is one of the prediction snapshot's accepted codes but is outside the
  // conversion snapshot's shorter list.
  auto foreign = conversion_snapshot_readings(ErrorCode::snapshot_not_found);
  ASSERT_TRUE(foreign[0].failure);
  EXPECT_EQ(foreign[0].failure->message,
            "unknown variant `SNAPSHOT_NOT_FOUND`, expected one of `INVALID_EXTENSION`, `FILE_NOT_FOUND`, "
            "`PERMISSION_DENIED`, `ENCODING_DETECTION_FAILED`, `READ_FAILED`, `PARSE_FAILED`, "
            "`OUTPUT_WRITE_FAILED`, `UNSAFE_OUTPUT_DETECTED`");
}

}  // namespace
}  // namespace tavrel
