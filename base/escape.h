// The one escaping of a text that someone may read on a terminal: standard error and the system log.
#pragma once

#include <string>
#include <string_view>

// Every byte below 32, 127, every byte of an invalid UTF-8 sequence (a stray continuation, a cut
// or overlong sequence, a surrogate, a code point above U+10FFFF), and every byte of a C1 control
// (U+0080 to U+009F), of a bidirectional mark or control (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) or of a line or paragraph separator (U+2028, U+2029) becomes
// \xHH with lower-case hex digits, so that nothing a board file or the environment holds can move
// a reader's cursor, retitle a window, reprogram a terminal or turn the text round. All else,
// the backslash included, stays as it is.
std::string EscapeForReaders(std::string_view text);
