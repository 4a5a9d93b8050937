// UTF-8 held in byte strings: whether bytes are UTF-8, how many characters they hold,
// bytes in their plain reading (Latin-1) written as UTF-8, and UTF-8 text cut to a number
// of bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace portico {

// Whether Data is well-formed UTF-8 as RFC 3629 has it: every sequence complete, in its
// shortest form, no surrogate (U+D800..U+DFFF) and nothing above U+10FFFF; the bytes C0,
// C1 and F5..FF never occur. The empty string is UTF-8.
bool IsUtf8(std::string_view Data);

// The characters in Data, as a reader of UTF-8 meets them (Utf8SequenceAt): each
// well-formed sequence is one, and so is each stretch that is not (a stray continuation
// byte, a sequence cut short), so that no run of bytes counts for less than it takes.
std::size_t Utf8CharacterCount(std::string_view Data);

// Data's bytes in their plain reading (each byte the character of its code, U+0000..U+00FF: the
// Latin-1 reading, 80..9F being the C1 controls), in UTF-8. Every byte string has one, so
// nothing is lost to a replacement character; ASCII comes back as it is.
std::string Latin1ToUtf8(std::string_view Data);

// The longest leading part of Utf8 of at most Max bytes that does not end inside a UTF-8
// sequence: Utf8 itself when it has at most Max bytes. The cut is made before the byte
// that begins the sequence at Max (the last byte at or before Max that is not a
// continuation byte, 80..BF), so of text that is not UTF-8 a run of stray continuation
// bytes before Max goes with the byte before them (all of it when there is none).
std::string_view CutUtf8(std::string_view Utf8, std::size_t Max);

}  // namespace portico
