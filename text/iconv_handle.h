// Ownership of one iconv conversion descriptor, so that it is closed on every path,
// also when an exception passes.
#pragma once

#include <iconv.h>

namespace portico {

class TIconvHandle {
 public:
  // Opens a converter from the character set From to To (iconv names). Whether that
  // worked is Valid(); iconv's own error is left in errno.
  TIconvHandle(const char* To, const char* From) : FCd(iconv_open(To, From)) {}
  ~TIconvHandle() {
    if (Valid()) iconv_close(FCd);
  }
  TIconvHandle(const TIconvHandle&) = delete;
  TIconvHandle& operator=(const TIconvHandle&) = delete;

  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return FCd; }
  // Returns the converter to its initial shift state and drops anything it held back.
  void Reset() const { iconv(FCd, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t FCd;
};

}  // namespace portico
