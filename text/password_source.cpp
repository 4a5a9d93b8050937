/*
 * Picks one password source and reports the outcome in a TPassword rather than by throwing its own
 * errors. The environment is collected first, the caller adds its options, and ResolvePassword
 * then chooses by which sources are present, not by whether they hold text. Only a chosen file is
 * opened; its checks fill in Value, Warnings or Error.
 */
#include "text/password_source.h"

#include "text/file_descriptor.h"
#include "text/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace portico {
namespace {

std::optional<std::string> Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  // An unset variable is absent, while one set to nothing is present with an empty value.
  if (Value == nullptr) return std::nullopt;
  return std::string(Value);
}

// Whether Path lies inside Dir, symlinks and ".." resolved where they can be.
bool IsUnder(const std::string& Path, const std::string& Dir) {
  std::error_code Ec;
  std::filesystem::path File = std::filesystem::weakly_canonical(Path, Ec);
  // If resolving fails, the comparison falls back to the path's spelling with "." and ".." folded
  // away.
  if (Ec) File = std::filesystem::path(Path).lexically_normal();
  std::filesystem::path Folder = std::filesystem::weakly_canonical(Dir, Ec);
  if (Ec) Folder = std::filesystem::path(Dir).lexically_normal();
  // For /run/c/pw under /run/c this is "pw"; for /run/x it is "../x", whose first part shows it
  // lies outside.
  const std::filesystem::path Inside = File.lexically_relative(Folder);
  return !Dir.empty() && !Inside.empty() && *Inside.begin() != "..";
}

std::string ModeText(mode_t Mode) {
  char Octal[8];
  // The mask drops the file type bits, so 0100640 prints as 0640, and four digits with the NUL fit
  // in Octal.
  std::snprintf(Octal, sizeof Octal, "%04o", static_cast<unsigned>(Mode & 07777));
  return Octal;
}

// The first line of the file at Path into Password.Value, or the reason into Error.
void ReadPasswordFile(const std::string& Path, const std::optional<std::string>& Credentials,
                      TPassword& Password) {
  const std::string Name = "--password-file " + Path;
  const auto Fail = [&](const std::string& Why) { Password.Error = Name + ": " + Why; };
  // Blocking on purpose: a pipe (`<(command)`) is read once its writer has written.
  const TFileDescriptor File(::open(Path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (File.Get() < 0) return Fail(std::strerror(errno));
  struct stat Info {};
  if (::fstat(File.Get(), &Info) != 0) return Fail(std::strerror(errno));
  if (S_ISDIR(Info.st_mode)) return Fail("is a directory");
  // A readable mode only warns, and reading goes on. Pipes and devices are exempt from the check.
  if (S_ISREG(Info.st_mode) && (Info.st_mode & (S_IRGRP | S_IROTH)) != 0 &&
      !(Credentials && IsUnder(Path, *Credentials)))
    Password.Warnings.push_back(Name + ": its group or others may read it (mode " +
                                ModeText(Info.st_mode) + "); chmod 600 it");
  // Up to the first line end, and no further than the longest line (with its byte order
  // mark and CR) allows: /dev/zero ends here too.
  constexpr std::size_t Most = Max_Password_File_Line + 3 + 1;
  std::string Bytes;
  // The longest accepted line takes 4096 + 3 + 1 bytes and its LF, 4101 in all. If 4101 bytes hold
  // no LF, at least 4097 remain after the trimming below, so the length check refuses them.
  if (const int Error = File.ReadAtMost(Most + 1, Bytes, /*Until_Line_End=*/true))
    return Fail(std::strerror(Error));
  std::string_view Line(Bytes);
  // Without an LF, find gives npos and the whole input is the line. The cut comes first so that a
  // CR before the LF is at the end.
  Line = Line.substr(0, Line.find('\n'));
  if (Line.starts_with("\xEF\xBB\xBF")) Line.remove_prefix(3);
  if (Line.ends_with('\r')) Line.remove_suffix(1);
  if (Line.size() > Max_Password_File_Line)
    return Fail("its first line is longer than " + std::to_string(Max_Password_File_Line) +
                " bytes");
  if (Line.find('\0') != std::string_view::npos) return Fail("its first line holds a NUL byte");
  if (!IsUtf8(Line)) return Fail("its first line is not UTF-8");
  Password.Value = std::string(Line);
}

}  // namespace

TPasswordSources PasswordSourcesFromEnvironment() {
  TPasswordSources Sources;
  Sources.Environment = Variable(Password_Variable);
  Sources.Credentials_Directory = Variable("CREDENTIALS_DIRECTORY");
  return Sources;
}

TPassword ResolvePassword(const TPasswordSources& Sources) {
  TPassword Password;
  if (Sources.Option && Sources.File) {
    Password.Error = "--password and --password-file exclude each other: give one";
    return Password;
  }
  if (Sources.File) {
    Password.Origin = TPasswordOrigin::poFile;
    Password.Named = "the password in --password-file";
    ReadPasswordFile(*Sources.File, Sources.Credentials_Directory, Password);
  } else if (Sources.Option) {
    // An empty --password still wins over the environment.
    Password.Origin = TPasswordOrigin::poOption;
    Password.Named = "--password";
    Password.Value = *Sources.Option;
  } else if (Sources.Environment) {
    Password.Origin = TPasswordOrigin::poEnvironment;
    Password.Named = Password_Variable;
    Password.Value = *Sources.Environment;
  }
  return Password;
}

}  // namespace portico
