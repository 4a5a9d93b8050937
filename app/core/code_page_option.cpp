/*
 * Turns the exception for a refused code page name into a line on Err and a false result, so
 * callers need only test the return value.
 */
#include "app/core/code_page_option.h"

#include "protocol/ansi_code_page.h"

#include <exception>
#include <ostream>

namespace portico::app {

bool ApplyCodePageOption(const std::string& Name, std::string_view Program, std::ostream& Err) {
  if (Name.empty()) return true;
  try {
    SetAnsiCodePage(Name);
  } catch (const std::exception& E) {
    Err << Program << ": --codepage: " << E.what() << '\n';
    return false;
  }
  return true;
}

}  // namespace portico::app
