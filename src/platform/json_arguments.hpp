// Reading the JSON arguments of a command call (from the window's bridge,
// the command-line driver or the test server) into a document.
//
// The order-list PDF arrives as a list of numbers, one per byte: 7.5 million
// of them for a 75-page list. As one document node each they would take some
// 400 MB and seconds to build; here such a list is kept as the bytes
// themselves.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/json.hpp"

namespace tavrel {

// No command's arguments nest more than five levels (the order CSV's request:
// the argument object, the request, its recommendation, its prediction, the
// business days); deeper text is refused as its level opens, so no document
// deeper than this is ever built.
inline constexpr std::size_t kMaxCommandArgumentsDepth = 32;

// The largest call is the order-list PDF as a list of numbers of up to four
// characters a byte ("255,"): a 75-page list of some 7.5 million bytes is
// about 30 MB of text, and 128 MiB holds a list several times as long.
// Longer text is refused before it is read.
inline constexpr std::size_t kMaxCommandArgumentsBytes = std::size_t{128} << 20;

// A text of `size` bytes, refused when it is longer than any command's
// arguments can be: for a face to ask before it reads the text at all.
Result<void> check_command_arguments_size(std::size_t size);

// True for the refusals above (too large, nested too deep), as opposed to
// text that is not JSON.
bool command_arguments_refused(const Error& error);

// Parses JSON text as parse_json does (a key given twice in one object, a
// byte-order mark and trailing text are refused; numbers keep their kind),
// except that an array of one or more elements that are all whole numbers
// from 0 to 255, written as plain digits, is held as one binary value of
// those bytes. read_value takes such a value wherever a list of whole
// numbers is read; any other element (256, -1, 1.5, 1e2, "1", null, a list)
// keeps its array an array of nodes, read as before. Text longer than
// kMaxCommandArgumentsBytes or nested deeper than kMaxCommandArgumentsDepth
// is refused (command_arguments_refused).
Result<Json> parse_command_arguments(std::string_view text);

}  // namespace tavrel
