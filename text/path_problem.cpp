#include "text/path_problem.h"

#include <sys/stat.h>
#include <unistd.h>

namespace portico {
namespace {

enum class TKind { pkMissing, pkFile, pkFolder };

TKind KindOf(std::string Path) {
  // "file/" is the file for this question: stat would say only ENOTDIR.
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  struct stat Status {};
  if (::stat(Path.c_str(), &Status) != 0) return TKind::pkMissing;
  return S_ISDIR(Status.st_mode) ? TKind::pkFolder : TKind::pkFile;
}

// The folder Path names its file in: "." for a bare name, "/" for one at the root.
std::string FolderOf(const std::string& Path) {
  std::string Folder = Path;
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  const std::size_t Slash = Folder.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Folder.substr(0, Slash);
}

// The nearest folder above Path that exists, and what is wrong on the way to it.
std::string FolderProblem(const std::string& Path, bool Make_Folders) {
  std::string Folder = FolderOf(Path);
  if (Make_Folders) {
    // Folders that are missing will be made in the first one that exists.
    while (KindOf(Folder) == TKind::pkMissing && Folder != "/" && Folder != ".")
      Folder = FolderOf(Folder);
  }
  switch (KindOf(Folder)) {
    case TKind::pkMissing:
      return "its folder " + Folder + " does not exist";
    case TKind::pkFile:
      return "its folder " + Folder + " is not a directory";
    case TKind::pkFolder:
      break;
  }
  if (::access(Folder.c_str(), W_OK | X_OK) != 0)
    return "its folder " + Folder + " is not writable";
  return {};
}

}  // namespace

std::string PathProblem(const std::string& Path, TPathUse Use) {
  if (Path.empty()) return "is empty";
  const TKind Kind = KindOf(Path);
  switch (Use) {
    case TPathUse::puReadFile:
      if (Kind == TKind::pkMissing) {
        const std::string Folder = FolderOf(Path);
        if (KindOf(Folder) == TKind::pkMissing) return "its folder " + Folder + " does not exist";
        return "does not exist";
      }
      if (Kind == TKind::pkFolder) return "is a directory";
      if (::access(Path.c_str(), R_OK) != 0) return "is not readable";
      return {};
    case TPathUse::puWriteFolder:
      if (Kind == TKind::pkFile) return "is not a directory";
      if (Kind == TKind::pkMissing) return FolderProblem(Path, true);
      if (::access(Path.c_str(), W_OK | X_OK) != 0) return "is not writable";
      return {};
    case TPathUse::puWriteFile:
    case TPathUse::puWriteFileMakingFolders:
      if (Kind == TKind::pkFolder) return "is a directory";
      if (Kind == TKind::pkMissing)
        return FolderProblem(Path, Use == TPathUse::puWriteFileMakingFolders);
      if (::access(Path.c_str(), W_OK) != 0) return "is not writable";
      return {};
  }
  return {};
}

}  // namespace portico
