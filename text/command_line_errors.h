// What a program says when its command line cannot be read: CLI11's own words for a missing
// value ("--count: 1 required N missing") or a repeated option ("--url: At Most 1 required
// but received 2") read as its internals, and are put plainly; its other messages read well
// ("The following argument was not expected: -x"). A template over the error type, so that
// this folder needs no CLI11 of its own: the programs that instantiate it include CLI11.
#pragma once

#include <string>

namespace portico {

template <class TParseError>
std::string CommandLineErrorText(const TParseError& Error) {
  std::string What = Error.what();
  if (Error.get_name() != "ArgumentMismatch") return What;
  const std::string Option = What.substr(0, What.find(':'));
  if (What.ends_with(" missing")) return Option + " needs a value";
  if (What.find(": At Most ") != std::string::npos) return Option + " may be given only once";
  return What;
}

}  // namespace portico
