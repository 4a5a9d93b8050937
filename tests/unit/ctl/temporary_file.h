// A file of a test's own, under the test's temporary folder, holding the given bytes and
// removed when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace portico::tools::ctl::test {

class TTemporaryFile {
 public:
  explicit TTemporaryFile(const std::string& Content) {
    FPath = testing::TempDir() + "portico_ctl_XXXXXX";
    const int Fd = ::mkstemp(FPath.data());
    EXPECT_GE(Fd, 0);
    if (Fd >= 0) {
      EXPECT_EQ(::write(Fd, Content.data(), Content.size()), static_cast<ssize_t>(Content.size()));
      ::close(Fd);
    }
  }
  ~TTemporaryFile() { std::remove(FPath.c_str()); }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace portico::tools::ctl::test
