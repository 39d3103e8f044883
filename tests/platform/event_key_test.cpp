#include "platform/event_key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/key_prefix.hpp"

namespace tavrel {
namespace {

// A key orders, compares and hashes exactly like its text, whether it is
// held as a digest's bytes or as the text itself.
TEST(EventKey, BehavesLikeItsText) {
  const std::string digest_a(64, 'a');
  const std::string digest_0 = std::string(63, '0') + "f";
  const std::string digest_9 = "9" + std::string(63, 'f');
  const std::vector<std::string> texts{
      digest_a,
      digest_0,
      digest_9,
      "",
      "P",
      "patient|episode|D|1",
      std::string(64, 'A'),           // upper case: held as text
      std::string(63, 'a') + "g",     // not hexadecimal
      std::string(65, 'a'),           // too long
      digest_0.substr(0, 63),         // too short
      digest_9 + "|E|D|2",            // a digest's text as a prefix
      std::string(8, '9') + "zz",     // ties the digest's first eight bytes
  };
  for (const auto& a : texts) {
    const EventKey ka(a);
    EXPECT_EQ(ka.str(), a);
    EXPECT_EQ(ka.is_digest(), a == digest_a || a == digest_0 || a == digest_9) << a;
    EXPECT_EQ(ka.size(), a.size()) << a;
    EXPECT_EQ(ka.empty(), a.empty()) << a;
    EXPECT_EQ(ka.prefix(), key_prefix(a)) << a;
    EXPECT_TRUE(ka == a);
    for (const auto& b : texts) {
      const EventKey kb(b);
      EXPECT_EQ(ka == kb, a == b) << a << " / " << b;
      EXPECT_EQ(ka < kb, a < b) << a << " / " << b;
      if (a == b) EXPECT_EQ(EventKeyHash{}(ka), EventKeyHash{}(kb));
    }
    // Copies and moves keep the text; a moved-from key is empty.
    EventKey copy(ka);
    EventKey assigned("other");
    assigned = copy;
    EXPECT_EQ(assigned.str(), a);
    assigned = assigned;
    EXPECT_EQ(assigned.str(), a);
    EventKey moved(std::move(copy));
    EXPECT_EQ(moved.str(), a);
    EXPECT_TRUE(copy.empty());
    assigned = std::move(moved);
    EXPECT_EQ(assigned, ka);
    EXPECT_TRUE(moved.empty());
    assigned.clear();
    EXPECT_TRUE(assigned.empty());
  }
}

TEST(EventKey, DigestBytesReadAsTheirHexadecimalText) {
  EventKey::Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 8 + 1);
  std::string text;
  for (std::uint8_t b : digest) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 0xf];
  }
  EXPECT_EQ(EventKey::from_digest(digest), EventKey(text));
  EXPECT_EQ(EventKey::from_digest(digest).str(), text);
}

}  // namespace
}  // namespace tavrel
