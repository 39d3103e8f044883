// The reader's quicker paths against the plain ones they stand in for: a
// counted list fails exactly as a read one, an expected key compared in
// place reads as a scanned one, white space and key digits taken sixteen
// bytes at a time, and UTF-8 checked a character at a time.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <string>
#include <vector>

#include "platform/event_key.hpp"
#include "platform/json_scan.hpp"
#include "platform/json_stream.hpp"
#include "platform/text_decoding.hpp"

namespace tavrel {
namespace {

// The texts give grades as "low" or "high", matched against this table.
enum class Grade { high, low };
std::span<const std::pair<Grade, std::string_view>> json_names(Grade) {
  static constexpr std::pair<Grade, std::string_view> names[] = {{Grade::high, "high"}, {Grade::low, "low"}};
  return names;
}

// A value held in another form than its text, as keys and kept texts are.
struct Tag {
  std::string text;
  bool operator==(const Tag&) const = default;
};
// The reader fills a Tag through this hook, which copies the viewed text into the owned string.
void assign_json_string(Tag& out, std::string_view text) { out.text = std::string(text); }

// A Part is read from an object such as {"a":1,"n":2} or from an array in field order, such as
// [0.5,3].
struct Part {
  double a = 0;
  std::uint64_t n = 0;
};
template <class V>
void visit_json_fields(V& v, Part& r) {
  v.required("a", r.a);
  v.required("n", r.n);
}

// Entry gathers every kind of field the reader handles, so a damaged byte can fall in any of them.
struct Entry {
  Tag tag;
  std::optional<std::chrono::year_month_day> date;
  std::vector<std::string> codes;
  std::optional<double> amount;
  std::int64_t days = 0;
  bool flag = false;
  std::optional<std::string> note;
  std::vector<Part> parts;
  Grade grade{};
  std::optional<Tag> label;
};
template <class V>
void visit_json_fields(V& v, Entry& r) {
  v.required("tag", r.tag);
  v.optional("date", r.date);
  v.defaulted("codes", r.codes);
  v.optional("amount", r.amount);
  v.required("days", r.days);
  v.required("flag", r.flag);
  // The first text gives the note as null.
  v.optional_listed("note", r.note);
  v.required("parts", r.parts);
  v.required("grade", r.grade);
  v.optional("label", r.label);
}

struct Entries {
  std::vector<Entry> entries;
};
// Wraps entries in one object so the list can be named for counting.
template <class V>
void visit_json_fields(V& v, Entries& r) {
  v.required("entries", r.entries);
}

// Every text made from `text` by leaving out one byte or putting in one of
// a few telling bytes before it.
std::vector<std::string> damaged_forms(const std::string& text) {
  // Structural characters, escape and number starts, white space, a control byte and 0xFF, a byte
  // never valid in UTF-8.
  static constexpr char kInserted[] = {'"', '\\', '\x01', '\xff', ',', ']', '}', '{', '[', ':', '1',
                                       '-', '.', 'e',  'n',    'u',    ' ', '\n', 'x', '/', '0'};
  // A text of length L gives 1 + L + 21(L+1) forms; for "ab" that is 66.
  std::vector<std::string> forms{text};
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) forms.push_back(text.substr(0, i) + text.substr(i + 1));
    // Inserting at i == text.size() appends the byte at the end.
    for (char ch : kInserted) forms.push_back(text.substr(0, i) + ch + text.substr(i));
  }
  return forms;
}

TEST(JsonFastPaths, CountedListsFailExactlyAsReadOnes) {
  const std::string texts[] = {
      R"({"tag":"k\u00e9y","date":"2024-02-29","codes":["a","\u3042"],"amount":1.5e3,"days":-3,"flag":true,)"
      R"("note":null,"parts":[{"a":1,"n":2},[0.5,3]],"grade":"low","label":"\ud83d\udc8a","x":[1,{"y":"z"}]})",
      R"(["t",null,[],2.5,1,false,"n",[],"high",null])",
      "{\n  \"tag\": \"\xE3\x81\x82\",\n  \"days\": 9,\n  \"flag\": false,\n  \"parts\": [],\n  \"grade\": \"high\"\n}",
  };
  std::size_t refused = 0;
  // Every damaged text is read under both rule sets, and the counted path must match under each.
  for (const JsonStreamRules rules : {JsonStreamRules{}, kDocumentRules}) {
    for (const auto& base : texts) {
      // Each base appears twice in the list, so damage can land in either entry or between them.
      for (const auto& text : damaged_forms(R"({"entries":[)" + base + "," + base + "]}")) {
        JsonCursor read(text);
        read.set_rules(rules);
        Entries entries;
        const bool was_read = json_stream_detail::read_whole_document(read, entries);
        JsonCursor counting(text);
        counting.set_rules(rules);
        Entries uncounted;
        CountedLists counted({"entries"});
        const bool was_counted = json_stream_detail::read_whole_document(counting, uncounted, &counted);
        ASSERT_EQ(was_counted, was_read) << text << "\n" << read.error();
        // Both the message and the offset must match, not just the result.
        EXPECT_EQ(counting.error(), read.error()) << text;
        EXPECT_EQ(counting.offset(), read.offset()) << text;
        // The counted list is never filled, even when reading succeeds.
        EXPECT_TRUE(uncounted.entries.empty());
        if (was_read) {
          // counts[0] is the count for the one list named, "entries".
          EXPECT_EQ(counted.counts[0], entries.entries.size()) << text;
        }
        refused += was_read ? 0 : 1;
      }
    }
  }
  // More than a thousand refusals show the damage really reaches the reader's failure paths rather
  // than leaving texts valid.
  EXPECT_GT(refused, 1000u);  // the damage reaches every kind of failure
}

TEST(JsonFastPaths, ExpectedKeysReadAsScannedOnes) {
  const std::string compact = R"({"tag": 1, "tagg":2,"ta":3, "t\u0061g":4,"tag"  :5,"":6, "tag":7})";
  // Indents of 17 and 15 spaces fall either side of the sixteen-byte step, and tabs and \r\n break
  // the runs.
  const std::string pretty = "{\n  \"tag\": 1,\n  \"tagg\": 2,\n\t\"tag\":3,\r\n      \"tag\" : 4,\n" +
                             std::string(17, ' ') + "\"tag\": 5,\n" + std::string(15, ' ') + "\"tag\": 6,\"ta\":7\n}";
  std::vector<std::string> texts = damaged_forms(compact);
  for (auto& text : damaged_forms(pretty)) texts.push_back(std::move(text));
  for (const auto& text : texts) {
    JsonCursor scanned(text);
    JsonCursor compared(text);
    bool first_scanned = true;
    bool first_compared = true;
    // Twelve rounds exceed the seven members in each text, so each loop ends on the last key or on
    // a failure.
    for (int member = 0; member < 12; ++member) {
      std::string_view key_scanned;
      std::string_view key_compared;
      if (member == 0) {
        ASSERT_EQ(compared.begin_object(), scanned.begin_object()) << text;
      }
      const bool more = scanned.next_member_key(key_scanned, first_scanned);
      // compared is told to expect "tag" but must return the same key and result as the scan,
      // whether the text holds that key, a longer or shorter one, an escaped spelling or an empty
      // key.
      ASSERT_EQ(compared.next_member_key_expecting(key_compared, first_compared, "tag"), more) << text;
      EXPECT_EQ(compared.error(), scanned.error()) << text;
      EXPECT_EQ(compared.offset(), scanned.offset()) << text;
      if (!more) break;
      EXPECT_EQ(key_compared, key_scanned) << text;
      // Skipping the value keeps both cursors at the same place for the next key.
      ASSERT_EQ(compared.skip_value(), scanned.skip_value()) << text;
    }
  }
}

TEST(JsonFastPaths, WhiteSpaceRunsOfEveryLengthEndWhereTheyShould) {
  static constexpr char kWhite[] = {' ', '\n', '\t', '\r'};
  // Lengths up to 48 cover runs shorter than, equal to and across three sixteen-byte steps.
  for (std::size_t length = 0; length <= 48; ++length) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::string run;
      // Every fifth byte is one of the four white-space characters, chosen by shift; length 5 with
      // shift 1 gives four spaces then '\n'.
      for (std::size_t i = 0; i < length; ++i) run += i % 5 == 4 ? kWhite[(i + shift) % 4] : ' ';
      // With shift 3, a run begins with a line break rather than a space.
      if (length > 0 && shift == 3) run[0] = '\n';
      // The stop bytes are a digit, control bytes that are not JSON white space, a zero byte, a
      // byte with the high bit set and a plain symbol.
      for (const char stop : {'7', '\x0b', '\0', '\x1f', '\x80', '!'}) {
        const std::string text = run + stop + run;
        JsonCursor c(text);
        // The cursor skips the run on creation, so it must rest on the stop byte at offset length.
        EXPECT_EQ(c.peek(), stop) << length << " " << shift;
        EXPECT_EQ(c.offset(), length) << length << " " << shift;
        // A run ending in a digit is also read past: the number, then the second run, must bring
        // the cursor to the end.
        if (stop == '7') {
          std::uint64_t value = 0;
          EXPECT_TRUE(c.read_u64(value));
          EXPECT_TRUE(c.at_end()) << length << " " << shift;
        }
      }
    }
  }
}

TEST(JsonFastPaths, KeyDigitsOfEveryByteAtEveryPlace) {
  const std::string digits = "0123456789abcdef";
  std::string base;
  // Because 7 and 16 share no factor, every run of 16 places holds each digit once; the text
  // starts "3a".
  for (std::size_t i = 0; i < 64; ++i) base += digits[(i * 7 + 3) % 16];
  for (std::size_t at = 0; at < 64; ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string text = base;
      text[at] = static_cast<char>(b);
      const bool hexadecimal = digits.find(static_cast<char>(b)) != std::string::npos;
      const EventKey key(text);
      ASSERT_EQ(key.is_digest(), hexadecimal) << at << " " << b;
      ASSERT_EQ(key.str(), text) << at << " " << b;
      // Only lowercase digits count, so 'A' gives a key that is not a digest, and the key must
      // still hand back its text unchanged.
      if (!hexadecimal) continue;
      EventKey::Digest digest{};
      for (std::size_t i = 0; i < 32; ++i) {
        // Each pair of digits rebuilds one byte, high digit first; "3a" becomes 3*16+10 = 58.
        digest[i] = static_cast<std::uint8_t>(digits.find(text[2 * i]) * 16 + digits.find(text[2 * i + 1]));
      }
      ASSERT_EQ(key, EventKey::from_digest(digest)) << at << " " << b;
    }
  }
}

TEST(JsonFastPaths, Utf8CheckedAsTheLibraryChecksIt) {
  auto same = [](const std::string& text) {
    return json_scan::valid_utf8(text.data(), text.data() + text.size()) == is_valid_utf8(text);
  };
  // Every text of one and two bytes.
  for (int a = 0; a < 256; ++a) {
    // Both checks must agree on every input, accepting or refusing.
    ASSERT_TRUE(same(std::string(1, static_cast<char>(a)))) << a;
    for (int b = 0; b < 256; ++b) {
      const std::string text{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(same(text)) << a << " " << b;
    }
  }
  // Every lead byte with the bytes at the edges of each range after it,
  // then cut short and with text around it.
  static constexpr unsigned char kEdges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                             0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // Leads below 0x80 are single bytes, already covered above; 128 leads times 20*20*20 followers
  // make 1024000 four-byte texts, each checked three ways.
  for (int lead = 0x80; lead < 256; ++lead) {
    for (unsigned char b : kEdges) {
      for (unsigned char c : kEdges) {
        for (unsigned char d : kEdges) {
          const std::string text{static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c),
                                 static_cast<char>(d)};
          ASSERT_TRUE(same(text)) << lead << " " << int{b} << " " << int{c} << " " << int{d};
          // The first three bytes alone test a sequence cut short.
          ASSERT_TRUE(same(text.substr(0, 3))) << lead << " " << int{b} << " " << int{c};
          // Plain text before and a valid three-byte character after check that a sequence is
          // judged in the middle of a longer text.
          ASSERT_TRUE(same("ab" + text + "\xE3\x81\x82z")) << lead << " " << int{b} << " " << int{c};
        }
      }
    }
  }
}

TEST(JsonFastPaths, ShortDecimalsReadToTheBitAsFromChars) {
  std::vector<std::string> numbers{"0", "-0", "0.0", "-0.0", "28.0", "0.1", "0.3", "1231.0", "999999999999999",
                                   "99999999999999.9", "0.000000000000001", "9007199254740993", "1.7976931348623157",
                                   "123456789012345.6", "4.35", "2.675", "1e3", "-5.5E-2", "0.1000000000000000055511"};
  // Digits of every count around the fifteen taken the short way, with the
  // point at every place.
  std::uint64_t state = 12345;
  // Eighteen lengths of 200 numbers each add 3600 numbers to the fixed ones.
  for (std::size_t count = 1; count <= 18; ++count) {
    for (int round = 0; round < 200; ++round) {
      std::string digits;
      for (std::size_t i = 0; i < count; ++i) {
        // A fixed linear congruential step from a fixed seed gives the same digits on every run.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        digits += static_cast<char>('0' + (state >> 33) % 10);
      }
      const std::size_t point = (state >> 20) % (count + 1);
      // point is between 0 and count; at count there is no fraction, so 3 digits with point 1 give
      // "d.dd".
      std::string number = digits.substr(0, point) + (point < count ? "." + digits.substr(point) : "");
      // A number that would start with the point gets a leading 0.
      if (number.front() == '.') number.insert(0, "0");
      while (number.size() > 1 && number[0] == '0' && number[1] != '.') number.erase(0, 1);
      // Bit 40 of the state chooses a minus sign for about half the numbers.
      numbers.push_back(((state >> 40) % 2 ? "-" : "") + number);
    }
  }
  for (const auto& number : numbers) {
    JsonCursor c(number);
    double read = 0;
    ASSERT_TRUE(c.read_double(read)) << number;
    double expected = 0;
    std::from_chars(number.data(), number.data() + number.size(), expected);
    // Comparing the bits tells -0 from 0 and requires the exact nearest double, not just an equal
    // value.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected)) << number;
  }
}

}  // namespace
}  // namespace tavrel
