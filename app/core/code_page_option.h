// The --codepage option that every program of the suite takes.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace portico::app {

// Sets the host's 8-bit code page to Name; does nothing when Name is empty. When the name
// is refused, writes "<Program>: --codepage: <reason>" to Err and gives false.
bool ApplyCodePageOption(const std::string& Name, std::string_view Program, std::ostream& Err);

}  // namespace portico::app
