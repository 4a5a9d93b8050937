// What a program says when its command line cannot be read, in its own words rather than
// its parser's: CLI11's "The following arguments were not expected: 5000 --prot" becomes
// "unknown option --prot (did you mean --port?)", its "--count: 1 required N missing" becomes
// "--count needs a value". Templates over CLI11's types, so that this folder needs no CLI11
// of its own: the programs that instantiate them include CLI11.
#pragma once

#include "text/nearest_option.h"

#include <string>
#include <vector>

namespace portico {

// The text of Error alone: a missing value ("--count needs a value") and a repeated option
// ("--url may be given only once") put plainly, a check's complaint after the option's
// name ("--port must be ..."); other messages as CLI11 words them.
template <class TParseError>
std::string CommandLineErrorText(const TParseError& Error) {
  std::string What = Error.what();
  const std::string Name = Error.get_name();
  const std::string Option = What.substr(0, What.find(':'));
  if (Name == "ArgumentMismatch") {
    if (What.ends_with(" missing")) return Option + " needs a value";
    if (What.find(": At Most ") != std::string::npos) return Option + " may be given only once";
  }
  // The checks of text/option_checks.h say "must be ...": after the option's name, as a
  // sentence.
  if (Name == "ValidationError" && What.starts_with(Option + ": must "))
    return Option + What.substr(Option.size() + 1);
  return What;
}

// The long options App knows ("--port", ...), with those of its subcommands: of the ones
// that were given, or of all when none was.
template <class TApp>
std::vector<std::string> LongOptionsOf(const TApp& App) {
  std::vector<std::string> Names;
  const auto Add = [&Names](const TApp& From) {
    for (const auto* Option : From.get_options())
      for (const std::string& Long : Option->get_lnames()) Names.push_back("--" + Long);
  };
  Add(App);
  bool Any_Given = false;
  for (const TApp* Sub : App.get_subcommands({})) Any_Given = Any_Given || Sub->parsed();
  for (const TApp* Sub : App.get_subcommands({}))
    if (!Any_Given || Sub->parsed()) Add(*Sub);
  return Names;
}

// The text of Error as App's user should read it. Arguments that no option took come first,
// whatever else was wrong: the first unknown option with the nearest one it may have meant
// ("unknown option --prot (did you mean --port?)"; its value, if it had one, is not named
// again), else the arguments themselves ("unexpected argument \"5000\" (...)"). Otherwise
// as CommandLineErrorText(Error).
template <class TApp, class TParseError>
std::string CommandLineErrorText(const TApp& App, const TParseError& Error) {
  const std::vector<std::string> Extras = App.remaining(true);
  std::vector<std::string> Unexpected;
  for (const std::string& Extra : Extras) {
    if (Extra.size() > 1 && Extra.front() == '-') {
      const std::string Typed = Extra.substr(0, Extra.find('='));
      std::string Said = "unknown option " + Typed;
      if (const auto Near = NearestOption(Typed, LongOptionsOf(App)); Near && *Near != Typed)
        Said += " (did you mean " + *Near + "?)";
      return Said;
    }
    Unexpected.push_back(Extra);
  }
  if (Unexpected.empty()) return CommandLineErrorText(Error);
  std::string Said = Unexpected.size() == 1 ? "unexpected argument" : "unexpected arguments";
  for (const std::string& Argument : Unexpected) Said += " \"" + Argument + "\"";
  return Said + " (each argument is an option, or the value that follows an option that takes one)";
}

}  // namespace portico
