// The --password and --password-file options, declared alike on every program's CLI11
// command line. A template over the application type, so that this folder needs no
// CLI11 of its own: the programs that instantiate it include CLI11.
#pragma once

#include "text/password_source.h"

#include <cstddef>
#include <functional>
#include <string>

namespace portico {

// The help text of --password-file, the same in every program.
inline constexpr const char* Password_File_Help =
    "read the password from the first line of FILE (UTF-8; empty: no password); instead "
    "of --password. Without either, the environment's PORTICO_PASSWORD is the password";

class TPasswordOptions {
 public:
  // Declares both options on App. Password_Help says what the password is for; the help
  // goes on to say that `ps` shows it. The options write into this object: keep it
  // where it is until App has parsed the command line.
  template <class TApp>
  TPasswordOptions(TApp& App, const std::string& Password_Help) {
    auto* Password_Option =
        App.add_option("--password", FPassword,
                       Password_Help +
                           "; `ps` shows it to every user of the machine: for a service use "
                           "--password-file or PORTICO_PASSWORD");
    auto* File_Option =
        App.add_option("--password-file", FFile, Password_File_Help)->type_name("FILE");
    FPassword_Count = [Password_Option] { return Password_Option->count(); };
    FFile_Count = [File_Option] { return File_Option->count(); };
  }
  TPasswordOptions(const TPasswordOptions&) = delete;
  TPasswordOptions& operator=(const TPasswordOptions&) = delete;

  // Once App has parsed: the password the options and the environment give.
  TPassword Resolve() const {
    TPasswordSources Sources = PasswordSourcesFromEnvironment();
    if (FPassword_Count() > 0) Sources.Option = FPassword;
    if (FFile_Count() > 0) Sources.File = FFile;
    return ResolvePassword(Sources);
  }

 private:
  std::string FPassword;
  std::string FFile;
  std::function<std::size_t()> FPassword_Count;
  std::function<std::size_t()> FFile_Count;
};

}  // namespace portico
