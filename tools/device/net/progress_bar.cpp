/*
 * Builds the text of a progress line and redraws it in place on a stream. The bar remembers the
 * widest line since the last clear, so that a shorter line or a clear can blank what is left over.
 */
#include "tools/device/net/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace portico::tools::net {

namespace {
constexpr std::size_t BarCells = 30;
}

std::string ProgressLine(std::size_t Done, std::size_t Total, std::size_t Errors,
                         double Per_Second) {
  // Clamping also keeps Filled within the 30 cells.
  Done = std::min(Done, Total);
  const double Fraction = Total == 0 ? 1.0 : static_cast<double>(Done) / static_cast<double>(Total);
  // Cells and percentage are cut, not rounded: 50 of 200 fills 7 cells (7.5), and 199 of 200 shows
  // 99%.
  const auto Filled = static_cast<std::size_t>(Fraction * BarCells);
  std::string Line(BarCells + 2, '-');
  Line.front() = '[';
  Line.back() = ']';
  Line.replace(1, Filled, Filled, '#');
  char Figures[160];
  std::snprintf(Figures, sizeof Figures, " %3d%%  %zu/%zu  %.0f req/s  %zu error%s",
                static_cast<int>(Fraction * 100), Done, Total, Per_Second, Errors,
                Errors == 1 ? "" : "s");
  return Line + Figures;
}

void TProgressBar::Draw(const std::string& Line) {
  FOut << '\r' << Line;
  if (Line.size() < FWidth) FOut << std::string(FWidth - Line.size(), ' ');
  FWidth = std::max(FWidth, Line.size());
  FOut.flush();
}

void TProgressBar::Clear() {
  if (FWidth == 0) return;
  FOut << '\r' << std::string(FWidth, ' ') << '\r';
  FOut.flush();
  FWidth = 0;
}

}  // namespace portico::tools::net
