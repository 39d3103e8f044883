// The compact binary form (platform/binary_records.hpp) of the values the
// stored events are made of: a keyed identifier as its digest's 32 bytes (or
// its text, when it is not a digest), a shared text once per table entry.
#pragma once

#include "platform/event_key.hpp"
#include "platform/shared_text.hpp"
#include "platform/binary_records.hpp"

namespace tavrel {

void binary_value_write(BinaryWriter& w, const EventKey& key);
bool binary_value_read(BinaryReader& r, EventKey& key);

inline void binary_value_write(BinaryWriter& w, const SharedText& text) { w.shared_text(text.str()); }
inline bool binary_value_read(BinaryReader& r, SharedText& text) {
  return r.shared_value(text, [](std::string_view s) { return SharedText(s); });
}

}  // namespace tavrel
