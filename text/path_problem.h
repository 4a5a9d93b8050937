// What keeps a path that a command line names from serving its option, said in words
// ("is a directory", "its folder /srv/x does not exist"), so that a program refuses it
// at once rather than with a library's "unable to open database file" later.
#pragma once

#include <string>

namespace portico {

enum class TPathUse {
  puWriteFile,               // a file written or created; its folder must exist
  puWriteFileMakingFolders,  // the same, but the folders on the way are made when missing
  puWriteFolder,             // a folder files are created in; made when missing
  puReadFile,                // a file read; it must exist
};

// Empty when Path may serve Use; otherwise what is wrong, to follow "OPTION PATH: ":
// "is a directory", "is not a directory", "does not exist", "its folder F does not
// exist", "its folder F is not a directory", "is not writable", "its folder F is not
// writable", "is not readable". Whether a folder is writable is asked of the system
// (access(2)), which says yes to the superuser.
std::string PathProblem(const std::string& Path, TPathUse Use);

}  // namespace portico
