/*
 * Finds, checks and writes the secret text that callers of the page present, going from random
 * bytes to hexadecimal digits to a file. Reading starts with an existing file and falls through to
 * making a new token only when the path does not exist; other failures are thrown, so a file with
 * unexpected content stays untouched. Writing makes the folders, fills a temporary file and
 * renames it, in that order. The functions share no state and keep nothing between calls.
 */
#include "web/web_token.h"

#include "text/file_descriptor.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace portico::web {
namespace {

constexpr std::size_t Token_Bytes = 16;
constexpr std::size_t Token_Digits = 2 * Token_Bytes;
// A token file is its digits and a line feed; reading a little more tells a longer one.
constexpr std::size_t Most_Read = Token_Digits + 8;

// Takes the error number as an argument because callers often clean up first, and that may change
// errno.
[[noreturn]] void Fail(const std::string& What, int Error) {
  throw std::runtime_error(What + ": " + std::strerror(Error));
}

// Bytes above Token_Bytes are cut to 16, the size of the buffer, so the result never exceeds 32
// digits; 4 bytes give 8 digits.
std::string RandomHex(std::size_t Bytes) {
  if (sodium_init() < 0) throw std::runtime_error("the random number generator cannot start");
  std::array<unsigned char, Token_Bytes> Random{};
  const std::size_t Count = std::min(Bytes, Random.size());
  randombytes_buf(Random.data(), Count);
  // One character more than the digits, because sodium_bin2hex also writes a NUL.
  std::string Hex(2 * Count + 1, '\0');
  sodium_bin2hex(Hex.data(), Hex.size(), Random.data(), Count);
  Hex.pop_back();  // the terminating NUL
  sodium_memzero(Random.data(), Random.size());
  return Hex;
}

// Each folder on the way to Folder that is missing, made with mode 0700.
void MakeFolders(const std::string& Folder) {
  // Searching from 1 skips the leading slash: "/run/a/b" tries "/run", "/run/a", then the whole
  // path when End is npos.
  for (std::size_t End = Folder.find('/', 1);; End = Folder.find('/', End + 1)) {
    const std::string Part = Folder.substr(0, End);
    if (!Part.empty() && ::mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST) {
      // A folder above that exists may still refuse a mkdir (EACCES, EROFS).
      const int Error = errno;
      struct stat Status {};
      if (::stat(Part.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode))
        Fail("cannot make the folder " + Part + " for the web page's token", Error);
    }
    if (End == std::string::npos) return;
  }
}

// "/run/a/web-token" gives "/run/a", "/web-token" gives "/", and a bare "web-token" gives ".".
std::string FolderOf(const std::string& File) {
  const auto Slash = File.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : File.substr(0, Slash);
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* Name) {
  const char* Value = std::getenv(Name);
  // Empty counts as unset, so DefaultWebTokenPath moves on to its next variable instead of
  // building a path from the root.
  if (Value == nullptr || *Value == '\0') return std::nullopt;
  return std::string(Value);
}

std::string DefaultWebTokenPath(const TEnvironment& Environment) {
  if (const auto Runtime = Environment("RUNTIME_DIRECTORY")) {
    // systemd gives one folder per RuntimeDirectory= name, separated by colons.
    return Runtime->substr(0, Runtime->find(':')) + "/web-token";
  }
  if (const auto Xdg = Environment("XDG_RUNTIME_DIR")) return *Xdg + "/portico/web-token";
  if (const auto Home = Environment("HOME")) return *Home + "/.cache/portico/web-token";
  return {};
}

std::string NewWebToken() { return RandomHex(Token_Bytes); }

bool IsWebTokenText(const std::string& Text) {
  // The length is settled first, which keeps Text[I] below in range; 33 characters pass only when
  // the last is a line feed.
  if (Text.size() != Token_Digits && !(Text.size() == Token_Digits + 1 && Text.back() == '\n'))
    return false;
  for (std::size_t I = 0; I < Token_Digits; ++I) {
    const char C = Text[I];
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'))) return false;
  }
  return true;
}

void WriteWebTokenFile(const std::string& File, const std::string& Token) {
  const std::string Folder = FolderOf(File);
  MakeFolders(Folder);
  // The temporary file shares File's folder because rename cannot cross file systems; the random
  // digits keep concurrent writers apart.
  const std::string Temporary = File + "." + RandomHex(4) + ".new";
  {
    const TFileDescriptor Out(
        ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (Out.Get() < 0) Fail("cannot write the web page's token to " + Temporary, errno);
    const std::string Text = Token + "\n";
    std::size_t Written = 0;
    int Error = 0;
    // The umask can only take bits away; the mode is set whole anyway.
    if (::fchmod(Out.Get(), 0600) != 0) Error = errno;
    // A write may take only part: if 20 of the 33 bytes go out, the next call offers the remaining
    // 13.
    while (Error == 0 && Written < Text.size()) {
      const ssize_t Put = ::write(Out.Get(), Text.data() + Written, Text.size() - Written);
      if (Put < 0 && errno == EINTR) continue;
      if (Put < 0) Error = errno;
      if (Put > 0) Written += static_cast<std::size_t>(Put);
    }
    // Synced before the rename, so that File is not switched to content that has yet to reach the
    // disk.
    if (Error == 0 && ::fsync(Out.Get()) != 0) Error = errno;
    if (Error != 0) {
      ::unlink(Temporary.c_str());
      Fail("cannot write the web page's token to " + Temporary, Error);
    }
  }
  if (::rename(Temporary.c_str(), File.c_str()) != 0) {
    const int Error = errno;
    ::unlink(Temporary.c_str());
    Fail("cannot put the web page's token in " + File, Error);
  }
}

TWebToken MakeWebToken(const std::string& File) {
  TWebToken Token{NewWebToken(), File};
  WriteWebTokenFile(File, Token.Value);
  return Token;
}

TWebToken ReadOrMakeWebToken(const std::string& File) {
  // Not blocking on a FIFO, not taking a terminal: the file is only looked at.
  const TFileDescriptor In(
      ::open(File.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (In.Get() < 0) {
    // A missing folder also reports ENOENT; WriteWebTokenFile then creates it.
    if (errno == ENOENT) return MakeWebToken(File);
    if (errno == ELOOP)
      throw std::runtime_error(File +
                               " is a symbolic link: the web page's token file is "
                               "not followed through one");
    Fail("cannot read the web page's token from " + File, errno);
  }
  struct stat Status {};
  // Asks the open descriptor, not the path, so the file examined is the one read even if the path
  // is replaced meanwhile.
  if (::fstat(In.Get(), &Status) != 0) Fail("cannot read the web page's token from " + File, errno);
  if (!S_ISREG(Status.st_mode))
    throw std::runtime_error(File + " is not a plain file: it cannot hold the web page's token");
  std::string Text;
  if (const int Error = In.ReadAtMost(Most_Read, Text); Error != 0)
    Fail("cannot read the web page's token from " + File, Error);
  if (!IsWebTokenText(Text))
    throw std::runtime_error(File +
                             " does not hold a web page token (32 hexadecimal digits, "
                             "then at most a line feed)");
  // Drops the line feed only; digits keep the case they have in the file.
  if (Text.size() > Token_Digits) Text.resize(Token_Digits);
  return {Text, File};
}

}  // namespace portico::web
