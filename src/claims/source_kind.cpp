/*
 * Maps SourceKind to and from its JSON text through one three-row table of names used for both
 * writing and reading.
 */
#include "claims/source_kind.hpp"

#include <array>

namespace tavrel {

namespace {
constexpr std::array<std::pair<SourceKind, std::string_view>, 3> kNames{{
    {SourceKind::auto_detect, "auto"},
    {SourceKind::kokuho, "kokuho"},
    {SourceKind::shaho, "shaho"},
}};

// An unmatched name, the empty one included, fails; the listed names in the message are typed out,
// not built from kNames.
Result<SourceKind> by_name(std::string_view name) {
  for (const auto& [kind, text] : kNames) {
    if (text == name) return kind;
  }
  return json_failure("unknown variant `" + quoted_beginning(name) +
                      "`, expected one of `auto`, `kokuho`, `shaho`");
}
}  // namespace

void write_json(JsonWriter& w, SourceKind kind) {
  for (const auto& [k, text] : kNames) {
    // The enum has three values and kNames one row for each, so every kind writes exactly one
    // string.
    if (k == kind) w.string(text);
  }
}

template <>
Result<SourceKind> read_json<SourceKind>(const Json& j) {
  if (j.is_string()) return by_name(j.get_ref<const std::string&>());
  if (j.is_object() && j.size() == 1) {
    const auto entry = j.begin();
    // Accepts {"kokuho": null}; objects with a non-null value fail here, and objects of any other
    // size fall through to the last line.
    if (!entry.value().is_null()) return std::unexpected(invalid_type(entry.value(), "unit variant"));
    return by_name(entry.key());
  }
  return std::unexpected(invalid_type(j, "enum SourceKind"));
}

}  // namespace tavrel
