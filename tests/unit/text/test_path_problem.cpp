/*
 * Checks the sentence that says why a path cannot serve its intended use, where an empty sentence
 * means that it can. The fixture builds a small real tree, one folder and one file under a root of
 * its own, since the answers depend on what is on disk. One test asks about missing and mistaken
 * kinds of path, the other takes permissions away first.
 */
#include "text/path_problem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace portico {
namespace {

namespace fs = std::filesystem;

// SetUp and TearDown run around each test, so permissions changed by one do not reach the next.
class PathProblemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() / ("portico-path-problem-" + std::to_string(::getpid()));
    // A run that was killed may have left a tree behind under the same process number.
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "folder");
    std::ofstream(FRoot / "file") << "x";
  }
  void TearDown() override {
    // SaysWhatCannotBeWritten takes the write permission from this folder; it is given back before
    // the tree is deleted.
    fs::permissions(FRoot / "folder", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(FRoot);
  }
  std::string At(const std::string& Name) const { return (FRoot / Name).string(); }

  fs::path FRoot;
};

TEST_F(PathProblemTest, SaysWhatKeepsAPathFromItsUse) {
  constexpr TPathUse Write = TPathUse::puWriteFile, Make = TPathUse::puWriteFileMakingFolders,
                     Folder = TPathUse::puWriteFolder, Read = TPathUse::puReadFile;
  struct {
    const char* name;
    std::string path;
    TPathUse use;
    // Where a parent is at fault the sentence names that parent: for "file/b/token" it is "file",
    // the part that exists, not the missing "file/b".
    std::string problem;
  } cases[] = {
      {"a new file in a folder", At("new.sqlite"), Write, ""},
      {"an existing file", At("file"), Write, ""},
      {"a directory for a file", At("folder"), Write, "is a directory"},
      {"a directory with a slash", At("folder/"), Write, "is a directory"},
      {"a missing folder", At("none/new.sqlite"), Write,
       "its folder " + At("none") + " does not exist"},
      {"a file for a folder", At("file/new.sqlite"), Write,
       "its folder " + At("file") + " is not a directory"},
      {"missing folders that will be made", At("a/b/token"), Make, ""},
      {"folders made under a file", At("file/b/token"), Make,
       "its folder " + At("file") + " is not a directory"},
      {"a folder for daily files", At("folder"), Folder, ""},
      {"a folder to be made", At("daily/"), Folder, ""},
      {"a file for daily files", At("file"), Folder, "is not a directory"},
      {"a file named as a folder", At("file/"), Folder, "is not a directory"},
      {"a file to read", At("file"), Read, ""},
      {"a missing file to read", At("none.txt"), Read, "does not exist"},
      {"a file to read in a missing folder", At("none/x.txt"), Read,
       "its folder " + At("none") + " does not exist"},
      {"a directory to read", At("folder"), Read, "is a directory"},
      {"nothing named", "", Write, "is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathProblem(c.path, c.use), c.problem);
  }
}

TEST_F(PathProblemTest, SaysWhatCannotBeWritten) {
  // The superuser may write anywhere: access(2) says so, and so does this check.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes where others may not";
  // The default option replaces the whole mode, so the folder can be listed and entered but not
  // written.
  fs::permissions(FRoot / "folder", fs::perms::owner_read | fs::perms::owner_exec);
  ::chmod(At("file").c_str(), 0);
  EXPECT_EQ(PathProblem(At("folder/new.sqlite"), TPathUse::puWriteFile),
            "its folder " + At("folder") + " is not writable");
  EXPECT_EQ(PathProblem(At("folder"), TPathUse::puWriteFolder), "is not writable");
  // The file exists, so its own mode of 0 decides; the root folder around it is still writable.
  EXPECT_EQ(PathProblem(At("file"), TPathUse::puWriteFile), "is not writable");
  EXPECT_EQ(PathProblem(At("file"), TPathUse::puReadFile), "is not readable");
}

}  // namespace
}  // namespace portico
