#include "app/gui/strip_layout.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace portico::gui {
namespace {

QString CaptionOf(const QWidget* Control) {
  if (const auto* Label = qobject_cast<const QLabel*>(Control)) return Label->text();
  if (const auto* Button = qobject_cast<const QAbstractButton*>(Control)) return Button->text();
  return {};
}

int PixelsOf(const QFont& Font) {
  return Font.pixelSize() > 0 ? Font.pixelSize() : QFontInfo(Font).pixelSize();
}

int TextWidth(const QFont& Font, const QString& Text) {
  return QFontMetrics(Font).size(Qt::TextShowMnemonic, Text).width();
}

}  // namespace

TStripLayout::TStripLayout(QWidget* Strip) : QLayout(Strip) { setContentsMargins(0, 0, 0, 0); }

TStripLayout::~TStripLayout() {
  for (const TControl& Control : FControls) delete Control.Item;
}

void TStripLayout::AddControl(QWidget* Control, const QRect& Drawn, TKind Kind) {
  addChildWidget(Control);
  Control->setGeometry(Drawn);
  FControls.push_back({new QWidgetItem(Control), Drawn, Kind});
  invalidate();
}

void TStripLayout::addItem(QLayoutItem* Item) {
  // Items without a drawn place sit at their own geometry's place.
  QRect Drawn(QPoint(0, 0), Item->sizeHint());
  if (QWidget* Widget = Item->widget()) Drawn = Widget->geometry();
  FControls.push_back({Item, Drawn, TKind::Fixed});
  invalidate();
}

QLayoutItem* TStripLayout::itemAt(int Index) const {
  if (Index < 0 || Index >= count()) return nullptr;
  return FControls[static_cast<std::size_t>(Index)].Item;
}

QLayoutItem* TStripLayout::takeAt(int Index) {
  if (Index < 0 || Index >= count()) return nullptr;
  QLayoutItem* Item = FControls[static_cast<std::size_t>(Index)].Item;
  FControls.erase(FControls.begin() + Index);
  invalidate();
  return Item;
}

QSize TStripLayout::sizeHint() const {
  int Right = 0;
  int Bottom = 0;
  for (const TControl& Control : FControls) {
    Right = std::max(Right, Control.Drawn.right() + 1);
    Bottom = std::max(Bottom, Control.Drawn.bottom() + 1);
  }
  const int Margin = FControls.empty() ? 0 : FControls.front().Drawn.left();
  return {Right + Margin, Bottom};
}

QSize TStripLayout::minimumSize() const { return {0, 0}; }

int TStripLayout::StripPixels() const {
  const QWidget* Strip = parentWidget();
  return Strip != nullptr ? PixelsOf(Strip->font()) : 11;
}

int TStripLayout::Needed(const TControl& Control, int Pixels) const {
  QWidget* Widget = Control.Item->widget();
  if (Control.Kind == TKind::Fixed || Widget == nullptr) return Control.Drawn.width();
  const QString Caption = CaptionOf(Widget);
  const QFont Current = Widget->font();
  // The indicator, the spacing and the margins do not change with the font's size.
  const int Around = Widget->sizeHint().width() - TextWidth(Current, Caption);
  QFont At(Current);
  At.setPixelSize(Pixels);
  return Around + TextWidth(At, Caption);
}

bool TStripLayout::Arrange(int Width, int Pixels, std::vector<int>& Lefts,
                           std::vector<int>& Widths) const {
  const std::size_t N = FControls.size();
  Lefts.assign(N, 0);
  Widths.assign(N, 0);
  for (std::size_t i = 0; i < N; ++i) Widths[i] = Needed(FControls[i], Pixels);
  // Where each control would like to be: where drawn, or, for a caption wider than drawn
  // that names the control to its right, just before that control's drawn place.
  for (std::size_t i = 0; i < N; ++i) {
    const TControl& C = FControls[i];
    int Wanted = C.Drawn.left();
    if (C.Kind == TKind::Caption_Before && i + 1 < N)
      Wanted = std::min(Wanted, FControls[i + 1].Drawn.left() - Min_Gap - Widths[i]);
    const int After_Previous = i == 0 ? Min_Gap : Lefts[i - 1] + Widths[i - 1] + Min_Gap;
    Lefts[i] = std::max(Wanted, After_Previous);
  }
  if (N == 0) return true;
  const int Overflow = Lefts[N - 1] + Widths[N - 1] + Min_Gap - Width;
  if (Overflow <= 0) return true;
  // A strip a little too narrow moves only the controls at its end, as far left as they
  // must, keeping a comfortable room between those that move.
  std::vector<int> Moved = Lefts;
  int Limit = Width - Min_Gap;
  for (std::size_t i = N; i-- > 0;) {
    Moved[i] = std::min(Moved[i], Limit - Widths[i]);
    const int Gap_Before = i == 0 ? 0 : Lefts[i] - Lefts[i - 1] - Widths[i - 1];
    Limit = Moved[i] - std::min(Gap_Before, Comfortable_Gap);
  }
  if (Moved[0] == Lefts[0]) {
    Lefts = std::move(Moved);
    return true;
  }
  // A strip narrower than that takes the overflow from every gap in proportion to what
  // it can give, so the controls keep their order and roughly their spacing.
  std::vector<int> Gaps(N);
  long long Spare = 0;
  for (std::size_t i = 0; i < N; ++i) {
    Gaps[i] = i == 0 ? Lefts[0] : Lefts[i] - Lefts[i - 1] - Widths[i - 1];
    Spare += Gaps[i] - Min_Gap;
  }
  const bool Fits = Spare >= Overflow;
  const long long Taken_In_All = std::min<long long>(Spare, Overflow);
  // Rounded as it accumulates, so that the gaps give exactly what is taken.
  long long Spare_So_Far = 0;
  long long Taken_So_Far = 0;
  for (std::size_t i = 0; i < N; ++i) {
    Spare_So_Far += Gaps[i] - Min_Gap;
    const long long Taken = Spare == 0 ? 0 : Taken_In_All * Spare_So_Far / Spare;
    Gaps[i] -= static_cast<int>(Taken - Taken_So_Far);
    Taken_So_Far = Taken;
    Lefts[i] = (i == 0 ? 0 : Lefts[i - 1] + Widths[i - 1]) + Gaps[i];
  }
  return Fits;
}

void TStripLayout::setGeometry(const QRect& Rect) {
  QLayout::setGeometry(Rect);
  std::vector<int> Lefts;
  std::vector<int> Widths;
  // The largest caption size at which everything fits; the smallest when none does.
  int Pixels = StripPixels();
  while (!Arrange(Rect.width(), Pixels, Lefts, Widths) && Pixels > Min_Caption_Pixels) --Pixels;
  FCaption_Pixels = Pixels;
  for (std::size_t i = 0; i < FControls.size(); ++i) {
    const TControl& C = FControls[i];
    QWidget* Widget = C.Item->widget();
    int Top = C.Drawn.top();
    int Height = C.Drawn.height();
    if (C.Kind != TKind::Fixed && Widget != nullptr) {
      // Only a real change: setting a font asks for a new layout.
      if (PixelsOf(Widget->font()) != Pixels) {
        QFont Font = Widget->font();
        Font.setPixelSize(Pixels);
        Widget->setFont(Font);
      }
      // A caption taller than drawn keeps its middle where drawn.
      const int Needed_Height = Widget->sizeHint().height();
      if (Needed_Height > Height) {
        Top -= (Needed_Height - Height + 1) / 2;
        Height = Needed_Height;
      }
    }
    const QRect Place(Rect.left() + Lefts[i], Rect.top() + Top, Widths[i], Height);
    // A widget takes its place as drawn, not as its size policy would bend it.
    if (Widget != nullptr)
      Widget->setGeometry(Place);
    else
      C.Item->setGeometry(Place);
  }
}

}  // namespace portico::gui
