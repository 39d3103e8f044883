// The insurance source the front end sends along with claims files. Nothing
// in the reading depends on it; the validation echoes it.
#pragma once

#include "platform/json.hpp"

namespace tavrel {

enum class SourceKind { auto_detect, kokuho, shaho };

// Written as "auto", "kokuho" or "shaho". Read from that string, or from an
// object whose only key is the name (with a null value).
void write_json(JsonWriter& w, SourceKind kind);
template <>
Result<SourceKind> read_json<SourceKind>(const Json& j);

}  // namespace tavrel
