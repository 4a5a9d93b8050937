// The Turkish locale our operators run under (tr_TR.UTF-8), for tests of what must read
// alike in it: built by localedef beside the test program when the machine has none, and
// named through LOCPATH. Debian's package "locales" gives localedef.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace portico::test {

// The folder that holds tr_TR.UTF-8 (built there on the first call); empty when localedef
// could not be run.
inline std::string TurkishLocaleFolder() {
  // Next to the test program, wherever it is run from.
  const std::filesystem::path Dir =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "turkish-locale";
  std::filesystem::create_directories(Dir);
  if (!std::filesystem::exists(Dir / "tr_TR.UTF-8" / "LC_CTYPE")) {
    // Built aside and renamed into place, since test processes run side by side; -c
    // writes the locale even when localedef only warns.
    std::string Aside_Name = "building-";
    Aside_Name.append(std::to_string(getpid()));
    const std::filesystem::path Aside = Dir / Aside_Name;
    std::string Command = "localedef -c -i tr_TR -f UTF-8 '";
    Command.append((Aside / "tr_TR.UTF-8").string()).append("' >/dev/null 2>&1");
    std::filesystem::create_directories(Aside);
    if (std::system(Command.c_str()) == -1) return {};
    std::error_code Ignored;  // another process may have put its copy there first
    std::filesystem::rename(Aside / "tr_TR.UTF-8", Dir / "tr_TR.UTF-8", Ignored);
    std::filesystem::remove_all(Aside, Ignored);
  }
  return Dir.string();
}

// Makes tr_TR.UTF-8 the locale of the whole program while it lives, and the one before
// again after. Active() says whether it could.
class TTurkishLocale {
 public:
  TTurkishLocale() : FSaved(std::setlocale(LC_ALL, nullptr)) {
    const std::string Folder = TurkishLocaleFolder();
    if (Folder.empty()) return;
    setenv("LOCPATH", Folder.c_str(), 1);
    FActive = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
  }
  ~TTurkishLocale() {
    std::setlocale(LC_ALL, FSaved.c_str());
    unsetenv("LOCPATH");
  }
  TTurkishLocale(const TTurkishLocale&) = delete;
  TTurkishLocale& operator=(const TTurkishLocale&) = delete;

  bool Active() const { return FActive; }

 private:
  std::string FSaved;
  bool FActive = false;
};

}  // namespace portico::test
