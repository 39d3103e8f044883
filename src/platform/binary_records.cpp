/*
 * Lays out a finished record as its body, then each table text as an 8-byte length and its bytes,
 * then the table's count and start as two 8-byte numbers in native byte order. The reader checks
 * that trailer, walks the table and confines all later reads to the body.
 */
#include "platform/binary_records.hpp"

namespace tavrel {

std::size_t BinaryReader::next_memo_slot() {
  // Slots are shared by every reader in the process; the atomic gives each type a distinct slot
  // even when first used at the same time on two threads.
  static std::atomic<std::size_t> next{0};
  return next++;
}

std::string BinaryWriter::finish() {
  std::string out = std::move(body_);
  const auto table_at = static_cast<std::uint64_t>(out.size());
  auto put = [&out](std::uint64_t v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.append(bytes, sizeof v);
  };
  for (const std::string* text : table_) {
    put(text->size());
    out.append(*text);
  }
  // For a 5-byte body and one text "ab": 5 + 8 + 2 bytes, then count 1 and start 5, 31 bytes in
  // all.
  put(table_.size());
  put(table_at);
  // The writer is emptied so it can be used again; the moved-from body is cleared too.
  body_.clear();
  table_.clear();
  table_index_.clear();
  return out;
}

BinaryReader::BinaryReader(std::string_view bytes) {
  auto get = [&](std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  };
  if (bytes.size() < 16) {
    ok_ = false;
    return;
  }
  const std::uint64_t count = get(bytes.size() - 16);
  const std::uint64_t table_at = get(bytes.size() - 8);
  if (table_at > bytes.size() - 16) {
    ok_ = false;
    return;
  }
  // The table, from its start to the two closing numbers.
  std::size_t at = static_cast<std::size_t>(table_at);
  const std::size_t table_end = bytes.size() - 16;
  // Each entry takes at least one byte of length, so a larger count cannot be real; this also
  // bounds the reserve below.
  if (count > table_end - at) {
    ok_ = false;
    return;
  }
  table_.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t k = 0; k < count; ++k) {
    if (table_end - at < 8) {
      ok_ = false;
      return;
    }
    const std::uint64_t length = get(at);
    at += 8;
    if (length > table_end - at) {
      ok_ = false;
      return;
    }
    // The table holds views into the given bytes, which must outlive the reader.
    table_.push_back(bytes.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  // The table must end exactly at the trailer, with no bytes left over.
  if (at != table_end) {
    ok_ = false;
    return;
  }
  at_ = bytes.data();
  // Reads stop where the table begins.
  end_ = bytes.data() + table_at;
}

bool BinaryReader::text(std::string& out) {
  std::uint64_t length = 0;
  if (!raw(length) || length > static_cast<std::uint64_t>(end_ - at_)) return fail();
  out.assign(at_, static_cast<std::size_t>(length));
  at_ += length;
  return true;
}

}  // namespace tavrel
