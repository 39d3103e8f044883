// Reading stored records straight from files, a piece at a time: the same
// records and the same failures, at the same line and column, as reading the
// whole text at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/json_file.hpp"
#include "platform/json_stream.hpp"
#include "support/test_support.hpp"

namespace tavrel {
namespace {

struct Entry {
  std::string key;
  std::optional<double> amount;
  std::optional<std::chrono::year_month_day> date;
  std::vector<std::string> codes;
  bool flag = false;
  std::uint64_t count = 0;

  bool operator==(const Entry&) const = default;
};
template <class V>
void visit_json_fields(V& v, Entry& r) {
  v.required("key", r.key);
  v.optional("amount", r.amount);
  v.optional("date", r.date);
  v.defaulted("codes", r.codes);
  v.required("flag", r.flag);
  v.defaulted("count", r.count);
}

struct Stored {
  std::string id;
  // extra holds any JSON value whole; when missing, it is defaulted.
  Json extra;
  std::vector<Entry> entries;
  std::optional<std::string> note;

  bool operator==(const Stored&) const = default;
};
template <class V>
void visit_json_fields(V& v, Stored& r) {
  v.required("id", r.id);
  v.defaulted("extra", r.extra);
  v.required("entries", r.entries);
  v.optional("note", r.note);
}

// These writers turn the records back into text, so many_entries can build large inputs.
void write_json(JsonWriter& w, const Entry& e) {
  w.begin_object();
  write_field(w, "key", e.key);
  write_field(w, "amount", e.amount);
  w.key("date");
  // An absent date is written as an explicit null, so the written text has every key.
  e.date ? w.string(format_date(*e.date)) : w.null();
  write_field(w, "codes", e.codes);
  write_field(w, "flag", e.flag);
  write_field(w, "count", e.count);
  w.end_object();
}

void write_json(JsonWriter& w, const Stored& r) {
  w.begin_object();
  write_field(w, "id", r.id);
  write_field(w, "extra", r.extra);
  write_field(w, "entries", r.entries);
  write_field(w, "note", r.note);
  w.end_object();
}

// Hands out the text a few bytes at a time, so that every kind of value
// meets the end of what was read so far.
class PieceSource : public JsonTextSource {
 public:
  PieceSource(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  std::size_t read_some(char* buffer, std::size_t size) override {
    // Each call returns the smallest of the space asked for, the piece size and what is left, then
    // 0 at the end; for example, 10 bytes in pieces of 7 come as 7, 3, then 0.
    const std::size_t n = std::min({size, piece_, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }
  bool failed() const override { return false; }
  std::size_t size_hint() const override { return text_.size(); }

 private:
  std::string_view text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Reads a record through the cursor fed by PieceSource rather than from a whole string.
Result<Stored> read_in_pieces(std::string_view text, std::size_t piece) {
  PieceSource source(text, piece);
  JsonCursor c(source);
  Stored record;
  // These checks follow the whole-text reader's order (byte-order mark, value, trailing text),
  // since the test compares their messages word for word.
  if (c.starts_with_bom()) c.fail("byte-order mark before the record");
  if (!c.failed()) read_stream_value(c, record);
  if (!c.failed() && !c.at_end()) c.fail("trailing characters");
  if (c.failed()) return json_failure(c.error());
  return record;
}

// Builds the pretty text of a record with count entries whose fields vary with the index.
std::string many_entries(std::size_t count) {
  std::vector<Entry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto& e = entries[i];
    // Keys hold a quote, a backslash and a three-byte character and grow by up to 69 x's, so
    // escapes and long strings meet piece edges. Amounts appear on two entries of every three and
    // dates on one of every four.
    e.key = "k\"\\\u3042" + std::to_string(i) + std::string(i % 70, 'x');
    if (i % 3 != 0) e.amount = 0.1 * static_cast<double>(i) + 1e-17 * static_cast<double>(i % 5);
    if (i % 4 == 0) e.date = std::chrono::year{2026} / 1 / (1 + static_cast<unsigned>(i % 28));
    e.codes.assign(i % 3, "c" + std::to_string(i));
    e.flag = i % 2 == 0;
    e.count = i * 1000003;
  }
  // The extra value nests an array and an object with an escaped line break; the note is left
  // empty.
  Stored record{"dataset", Json::parse(R"({"nested":[1,2,{"deep":"a\nb"}],"text":"\u00e9"})"), entries, {}};
  return to_json_text(record, JsonStyle::pretty).value();
}

TEST(JsonStreamFile, PiecesReadAsTheWholeText) {
  const std::string big = many_entries(2000);
  const std::string tail = "\"entries\":[{\"key\":\"a\",\"flag\":true}]";
  struct Case {
    const char* label;
    std::string text;
    bool valid;
  };
  // The valid cases cover large, sparse and very long lines. The invalid ones put a failure near
  // the end of a large text, inside strings and escapes, or before and after the record.
  const Case cases[] = {
      {"large pretty file", big, true},
      {"large file, trailing white space", big + "\n \n\t\r\n", true},
      {"line breaks inside the record's syntax", "{\n\"id\"\n:\n\"a\"\n,\n\"extra\"\n:\n[\n1\n,\n{\"x\"\n:\nnull}\n]\n,\n" + tail + "\n}\n", true},
      {"long line without breaks", "{\"id\":\"" + std::string(700000, 'z') + "\"," + tail + "}", true},
      {"array form", "[\"a\",{\"k\":[1,2]},[[\"b\",null,null,[],false]],\"n\"]", true},
      {"escapes and surrogates", "{\"id\":\"\\ud83d\\udc8a\\n\\\"\\/\"," + tail + "}", true},
      {"failure far down", big.substr(0, big.size() - 40) + "\"count\": 3.0}]}", false},
      {"repeated key far down", big.substr(0, big.size() - 6) + ",\"id\":\"b\"}", false},
      {"missing field far down", big.substr(0, big.size() - 4) + ",{\"key\":\"a\"}]}", false},
      {"raw line break in a string", "{\"id\":\"a\nb\"," + tail + "}", false},
      {"truncated string", "{\"id\":\"abc", false},
      {"truncated escape", "{\"id\":\"\\u12", false},
      {"escape cut by a line break", "{\"id\": \"a\\u\n   }\n", false},
      {"truncated file", big.substr(0, big.size() / 2), false},
      {"trailing text", big + "\n]", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"id\":\"a\"," + tail + "}", false},
      {"empty", "", false},
      {"invalid UTF-8", "{\"id\":\"\xC3\x28\"," + tail + "}", false},
      {"malformed unknown value", "{\"id\":\"a\",\"junk\":[1,\n}," + tail + "}", false},
  };
  for (const auto& c : cases) {
    // The whole-text reading is the reference that each piece size must match, in value or in
    // message.
    const auto whole = read_stream_document<Stored>(c.text);
    ASSERT_EQ(whole.has_value(), c.valid) << c.label << ": " << (whole ? "" : whole.error().message);
    // A piece of 1 byte splits every token, 7 splits them at shifting places, 4096 is a common
    // buffer size, and 1<<20 is larger than every case text, so each is read at once.
    for (std::size_t piece : {1u, 7u, 4096u, 1u << 20}) {
      const auto pieces = read_in_pieces(c.text, piece);
      ASSERT_EQ(pieces.has_value(), whole.has_value()) << c.label << " in pieces of " << piece;
      if (whole) {
        EXPECT_EQ(*pieces, *whole) << c.label << " in pieces of " << piece;
      } else {
        EXPECT_EQ(pieces.error().message, whole.error().message) << c.label << " in pieces of " << piece;
      }
    }
  }
  // The comparisons above would also pass if both readings dropped data, so these lines check the
  // content directly: entry 1999 has a count of 1999*1000003 = 1999005997, and the nested extra
  // value is kept.
  const auto read = read_stream_document<Stored>(big);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->entries.size(), 2000u);
  EXPECT_EQ(read->entries[1999].count, 1999u * 1000003u);
  EXPECT_EQ(read->extra["nested"][2]["deep"], "a\nb");
}

// A record whose field list names a value kept outside it cannot be read:
// every reading of it fails, none writes outside the record.
std::optional<std::string> note_kept_elsewhere;
struct Visited {
  std::string id;
  std::uint8_t level = 0;
};
template <class V>
void visit_json_fields(V& v, Visited& r) {
  v.required("id", r.id);
  // This names a global rather than a member of r; the test expects reading to refuse it before
  // touching either.
  v.optional("note", note_kept_elsewhere);
  v.required("level", r.level);
}

TEST(JsonStreamFile, AFieldListNamingAValueOutsideTheRecordIsRefused) {
  // The global starts as "old", so any write through the field list would show afterwards.
  note_kept_elsewhere = "old";
  for (const char* text : {R"({"level":3,"id":"a"})", R"(["b","n",4])"}) {
    auto read = read_stream_document<Visited>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, "the record's field list cannot be read at line 1 column 1");
  }
  EXPECT_EQ(note_kept_elsewhere, "old");
}

class JsonStreamFileTest : public testing::DataDirTest {};

TEST_F(JsonStreamFileTest, ReadsStoredFilesAndTellsUnreadableFromDamaged) {
  const auto good = root() / "good.json";
  const auto damaged = root() / "damaged.json";
  const std::string text = many_entries(500);
  std::ofstream(good, std::ios::binary) << text;
  // The damaged copy is the same text with its last two bytes removed.
  std::ofstream(damaged, std::ios::binary) << text.substr(0, text.size() - 2);

  auto read = read_stream_file<Stored>(good);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, read_stream_document<Stored>(text).value());

  auto bad = read_stream_file<Stored>(damaged);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::parse_failed);
  // The damaged file must fail with the same message as the same text read in memory.
  EXPECT_EQ(bad.error().message, read_stream_document<Stored>(text.substr(0, text.size() - 2)).error().message);

  // The root itself is a directory, so reading it fails like a missing file does, with read_failed
  // rather than parse_failed.
  for (const auto& path : {root() / "missing.json", root()}) {
    auto missing = read_stream_file<Stored>(path);
    ASSERT_FALSE(missing) << path;
    EXPECT_EQ(missing.error().code, ErrorCode::read_failed) << path;
  }
}

TEST_F(JsonStreamFileTest, CountedListsAreCheckedAsStrictlyAsReadOnes) {
  const std::string text = many_entries(300);
  // The whole text read in memory is the reference for each file read.
  const std::string damaged_entry = text.substr(0, text.size() - 6) + ",{\"key\":\"a\",\"flag\":1}]}";
  const std::string repeated_list = text.substr(0, text.size() - 2) + ",\"entries\":[]}";
  struct Case {
    const char* label;
    std::string text;
  };
  // In the array form, "a" is id, null is extra and the third value is entries, holding one object
  // entry and one array-form entry.
  const Case cases[] = {
      {"whole file", text},
      {"an entry of the wrong shape", damaged_entry},
      {"the list given twice", repeated_list},
      {"the list not a list", R"({"id":"a","entries":{}})"},
      {"array form", R"(["a",null,[{"key":"k","flag":true},["l",null,null,[],false]]])"},
  };
  for (const auto& c : cases) {
    const auto path = root() / "counted.json";
    // The same path is truncated and rewritten for each case.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const auto whole = read_stream_document<Stored>(c.text);
    CountedLists counted({"entries"});
    const auto listed = read_stream_file<Stored>(path, &counted);
    ASSERT_EQ(listed.has_value(), whole.has_value()) << c.label;
    if (!whole) {
      EXPECT_EQ(listed.error().message, whole.error().message) << c.label;
      continue;
    }
    EXPECT_EQ(counted.counts[0], whole->entries.size()) << c.label;
    // Counting fills counts[0] for the "entries" list but leaves the list itself empty; every
    // other field is read as usual.
    EXPECT_TRUE(listed->entries.empty()) << c.label;
    Stored rest = *whole;
    rest.entries.clear();
    EXPECT_EQ(*listed, rest) << c.label;
  }
}

TEST_F(JsonStreamFileTest, FilesWrittenPieceByPieceHoldTheSameText) {
  const Stored record = read_stream_document<Stored>(many_entries(4000)).value();
  const std::string pretty = to_json_text(record, JsonStyle::pretty).value();
  // Four thousand entries make the pretty text longer than 600000 bytes, so it is written in
  // several pieces.
  ASSERT_GT(pretty.size(), 600000u);  // several pieces
  const auto path = root() / "record.json";
  ASSERT_TRUE(write_json_file(path, record, JsonStyle::pretty, JsonFileMode::exclusive));
  EXPECT_EQ(read_file(path).value(), pretty);
  // Exclusive mode refuses a path that already exists, reporting file_exists.
  auto taken = write_json_file(path, record, JsonStyle::pretty, JsonFileMode::exclusive);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().io, std::errc::file_exists);
  ASSERT_TRUE(write_json_file(path, record.entries[0], JsonStyle::compact, JsonFileMode::replace));
  // The replaced file holds the compact text of a single entry, the same as to_json_text gives by
  // default.
  EXPECT_EQ(read_file(path).value(), to_json_text(record.entries[0]).value());

  // A number that cannot be written leaves no file, new or replaced.
  Stored broken = record;
  // An infinite amount has no JSON number form, so writing the record fails partway through its
  // entries.
  broken.entries.back().amount = std::numeric_limits<double>::infinity();
  for (auto mode : {JsonFileMode::exclusive, JsonFileMode::replace}) {
    const auto target = root() / "broken.json";
    auto failed = write_json_file(target, broken, JsonStyle::pretty, mode);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().not_finite);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // The directory ends holding only record.json, so the failed writes left no extra files behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavrel
