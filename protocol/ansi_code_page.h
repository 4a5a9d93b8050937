// The host's 8-bit ANSI code page: a process-wide setting (default Windows-1254,
// Turkish) through which values, blocks, passwords and reply texts pass between bytes
// and text. Every byte survives bytes -> text -> bytes unchanged.
//
// The setting, and what is cached per thread from it (the multipart reader's searchers
// of header words), is fixed while anything is being decoded: a TPortico holds a
// TCodePageUse for its whole life, and SetAnsiCodePage refuses to change the code page
// while any TCodePageUse is alive. Change it at start or between requests.
#pragma once

#include "text/text.h"

#include <cstdint>
#include <string>

namespace portico {

// The iconv name of the code page in use ("WINDOWS-1254" at start; a bare number given
// to SetAnsiCodePage reads "WINDOWS-<number>").
std::string AnsiCodePageName();

// A number that changes whenever SetAnsiCodePage installs a code page, so that values
// derived from the current code page can tell when they are stale. Cheap to read.
std::uint64_t AnsiCodePageGeneration();

// Makes the named code page (any name iconv knows, e.g. "WINDOWS-1252", "CP1254",
// "ISO-8859-9", or a bare number such as "1254") the process-wide one. Builds its
// tables once. Throws std::invalid_argument when the name is empty, iconv does not know
// it, or the code page is not a single-byte one; throws std::logic_error, changing
// nothing, while a TCodePageUse is alive (a request is being decoded).
void SetAnsiCodePage(const std::string& Name);

// Where the uses begun on one thread are counted.
struct TCodePageUseSlot;

// While one lives, the code page stays the one in use: SetAnsiCodePage refuses to change
// it. Any number may live at once, on any threads, nested too, and may end on another
// thread than the one it began on; cheap (one atomic add on memory of the thread's own).
class TCodePageUse {
 public:
  TCodePageUse();
  ~TCodePageUse();
  TCodePageUse(const TCodePageUse&) = delete;
  TCodePageUse& operator=(const TCodePageUse&) = delete;

 private:
  TCodePageUseSlot* FSlot;
};

// Bytes -> text: one character per byte. Bytes that the code page leaves undefined
// become the character of the same value (U+0080..U+00FF) so that they come back.
Text AnsiBytesToText(const std::uint8_t* Data, std::size_t Count);
inline Text AnsiBytesToText(const Bytes& B) { return AnsiBytesToText(B.data(), B.size()); }

// Text -> bytes: one byte per character; a character the code page cannot hold
// becomes "?".
Bytes TextToAnsiBytes(TextView T);

}  // namespace portico
