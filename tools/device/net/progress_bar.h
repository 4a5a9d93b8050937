// The one-line progress bar of load mode, redrawn in place with a carriage return.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace portico::tools::net {

// The text of the bar for Done of Total requests: "[#####---------------]  25%  50/200  1234 req/s
// 0 errors". Done beyond Total is shown as Total; Total 0 shows as complete.
std::string ProgressLine(std::size_t Done, std::size_t Total, std::size_t Errors,
                         double Per_Second);

class TProgressBar {
 public:
  explicit TProgressBar(std::ostream& Out) : FOut(Out) {}

  // Overwrites the line with Line (padded with spaces over a longer previous one) and flushes.
  void Draw(const std::string& Line);
  // Blanks the line and returns the cursor to its start; nothing when nothing was drawn.
  void Clear();

 private:
  std::ostream& FOut;
  std::size_t FWidth = 0;  // the longest line drawn so far
};

}  // namespace portico::tools::net
