// The parameter log: the entry written for each handled request (its user parameters and
// a separator), and the display of the whole decoded record that may follow it.
#pragma once

#include "protocol/http_params.h"
#include "protocol/name_value_list.h"

#include <cstdint>
#include <string>

namespace portico::app {

// The separator line that ends an entry: 128 hyphens.
extern const Text LogSeparator;

// Appends the entry of one request: "User Params: ", its underline and one "-> name =
// value" line per user parameter when there are any, then the separator. Names and
// values are shown as ShownInLog writes them.
void AppendLogEntry(TNameValueList& Log, const THttpParams& Params);

// The same entry as AppendLogEntry, followed by the record display when Show_Fields is set,
// written straight into Out as UTF-8 with each line ending in "\n": the bytes TUtf8Log
// writes for those lines, made without lines of UTF-16 first.
void AppendLogEntryText(std::string& Out, const THttpParams& Params, bool Show_Fields = false,
                        bool Show_Password = false);

// Line in UTF-8 followed by "\n", appended to Out, as TUtf8Log writes a line; ASCII is
// copied eight units at a time.
void AppendUtf8Line(std::string& Out, TextView Line);

// Appends the display of the whole record ("Device Params: " ... sensors ... readers),
// ending with a second separator. The device's numeric password is shown as a mask of
// asterisks unless Show_Password is set. Session_Id is shown as ShownInLog writes it;
// Data is dumped in full except a run of CompactZeroRun or more zero bytes at its end,
// which one line "   (followed by N zero bytes)" stands for.
void AppendRecordDisplay(TNameValueList& Log, const THttpParams& Params,
                         bool Show_Password = false);

// The shortest run of trailing zero bytes of Data that the display counts instead of
// dumping: one dump line's worth.
inline constexpr std::size_t CompactZeroRun = 32;

// The mask that stands for the device's numeric password.
extern const Text PasswordMask;

// Bytes as a dump: per line the hexadecimal column (digit pairs joined by Separator),
// three blanks and the character column ("." for bytes below 32 and for 127), lines of Per_Line
// bytes ending in CR LF except the last; all bytes on one line when Per_Line is 0 or less. Without
// the hexadecimal column only the character column is written.
Text HexDumpText(const Bytes& Data, TextView Separator, std::int32_t Per_Line, bool Hex_Column);

// "d.m.yyyy  h:m:s:ms", numbers without leading zeros.
Text FormatLogTime(TDateTime Value);

}  // namespace portico::app
