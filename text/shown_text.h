// How device text is shown to a person: a name, value or reply command from the network
// may hold any character, and a raw line break or terminal escape in it would write
// lines that look like the program's own, or drive the operator's terminal. The server's
// log and portico-device's output both show text this way.
#pragma once

#include "text/text.h"

#include <string>

namespace portico {

// T with every control character (codes 0..31 and 127) written visibly: "\t", "\n",
// "\r" for tab, line feed and carriage return, "\xHH" (two upper-case hex digits) for
// the others; the C1 controls (U+0080..U+009F, NEL among them), the line and paragraph
// separators (U+2028, U+2029) and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) as "\uXXXX"; a backslash is written "\\" so that the
// shown text reads back to exactly one original. Text with none of these is returned
// unchanged.
Text ShownInLog(TextView T);
// Whether C is one of the characters outside ASCII that ShownInLog writes as "\uXXXX":
// those a display may take as a line end (NEL, the line and paragraph separators) or that
// reorder what follows them on screen (the bidirectional marks, embeddings, overrides and
// isolates), and the rest of the C1 controls.
bool IsInvisibleFormat(char32_t C);
// Whether ShownInLog(T) is T itself (nothing in it to escape).
bool IsShownAsItStands(TextView T);
// Appends ShownInLog(T) to Out.
void AppendShownInLog(Text& Out, TextView T);
// Appends ShownInLog(T) to Out in UTF-8: the bytes of ToUtf8(ShownInLog(T)), with printable
// ASCII (what devices send) copied as it stands, without a string of its own.
void AppendShownInLogUtf8(std::string& Out, TextView T);

// Sent, bytes meant to be UTF-8 (a path as a device sent it), shown as ShownInLog shows text,
// in UTF-8: each valid UTF-8 sequence as its character, and each byte of one that is not
// as "\xHH", so that Latin-1 or other 8-bit bytes read back to exactly the bytes sent.
std::string ShownUtf8BytesInLog(std::string_view Sent);

// Json (UTF-8 JSON text, as a JSON library writes it) with the characters outside ASCII
// that ShownInLog writes as "\uXXXX" escaped the same way, which JSON reads back as the
// same string: a viewer of the record then shows one line, in order. Returns Json itself
// when it holds none.
std::string EscapeInvisibleInJson(std::string Json);

}  // namespace portico
