// Reading the JSON arguments of a command call (from the window's bridge,
// the command-line driver or the test server) into a document.
//
// The order-list PDF arrives as a list of numbers, one per byte: 7.5 million
// of them for a 75-page list. As one document node each they would take some
// 400 MB and seconds to build; here such a list is kept as the bytes
// themselves.
#pragma once

#include <string_view>

#include "platform/json.hpp"

namespace tavrel {

// Parses JSON text as parse_json does (a key given twice in one object, a
// byte-order mark and trailing text are refused; numbers keep their kind),
// except that an array of one or more elements that are all whole numbers
// from 0 to 255, written as plain digits, is held as one binary value of
// those bytes. read_value takes such a value wherever a list of whole
// numbers is read; any other element (256, -1, 1.5, 1e2, "1", null, a list)
// keeps its array an array of nodes, read as before.
Result<Json> parse_command_arguments(std::string_view text);

}  // namespace tavrel
