// What portico-ctl's tests ask of text meant for a terminal: no character in it may move
// the cursor, end a line early, drive the terminal or reorder what follows on screen.
#pragma once

#include "text/shown_text.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace portico::tools::ctl::test {

// Success when Out is UTF-8 whose only control character is the line feed that ends each
// line, and holds none of the characters ShownInLog escapes beyond ASCII.
inline testing::AssertionResult IsTerminalSafe(std::string_view Out) {
  if (!IsUtf8(Out)) return testing::AssertionFailure() << "not UTF-8: " << Out;
  for (std::size_t I = 0; I < Out.size();) {
    const auto Lead = static_cast<unsigned char>(Out[I]);
    const std::size_t Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    char32_t C = Length == 1 ? Lead : Lead & (0x7F >> Length);
    for (std::size_t K = 1; K < Length; ++K)
      C = (C << 6) | (static_cast<unsigned char>(Out[I + K]) & 0x3F);
    if ((C < 0x20 && C != '\n') || C == 0x7F || IsInvisibleFormat(C))
      return testing::AssertionFailure() << "character U+" << std::hex << static_cast<unsigned>(C)
                                         << " at byte " << std::dec << I << " of: " << Out;
    I += Length;
  }
  return testing::AssertionSuccess();
}

// The Session_Id a hostile device sends: a line of its own after CR and LF, a terminal's
// colour and cursor escapes, a line separator, a right-to-left override and an isolate.
inline constexpr std::string_view Hostile_Session =
    "S-1\r\n2027-01-04 portico-ctl: forged\x1b[2J\x1b[31mred\xe2\x80\xa8next"
    "\xe2\x80\xae"
    "desrever\xe2\x81\xa6"
    "isolated\xc2\x85"
    "nel\x7f";

}  // namespace portico::tools::ctl::test
