// The layout of a strip of controls drawn at fixed places (the window's top strip and the
// one under it): every control stays where it was drawn while the strip is wide enough,
// and on a narrower screen the room between controls shrinks first and the captions'
// font only after that, so that every control keeps its whole caption on the screen.
#pragma once

#include <QLayout>
#include <QRect>

#include <vector>

namespace portico::gui {

class TStripLayout final : public QLayout {
 public:
  // The smallest caption font, in pixels, and the least room kept between two controls
  // and at the strip's ends.
  static constexpr int Min_Caption_Pixels = 8;
  static constexpr int Min_Gap = 4;
  // The room kept between the controls that move when the strip is only a little narrow.
  static constexpr int Comfortable_Gap = 12;

  // How a control's width follows its caption.
  enum class TKind {
    Fixed,          // a field or a button: its drawn width
    Caption,        // a label or check box: as wide as its text, growing to the right
    Caption_Before  // the same, naming the control to its right: grows to the left
  };

  // Lays out Strip's controls; owned by Strip.
  explicit TStripLayout(QWidget* Strip);
  ~TStripLayout() override;

  // Adds Control (a child of the strip) drawn at Drawn, in the strip's coordinates. A
  // caption's text is that of a QLabel or a QAbstractButton, read at each arrangement.
  void AddControl(QWidget* Control, const QRect& Drawn, TKind Kind);

  // The captions' font size at the last arrangement, in pixels: the strip's own size
  // wherever it fits.
  int CaptionPixels() const { return FCaption_Pixels; }

  void addItem(QLayoutItem* Item) override;
  QLayoutItem* itemAt(int Index) const override;
  QLayoutItem* takeAt(int Index) override;
  int count() const override { return static_cast<int>(FControls.size()); }
  // As drawn, with a margin as wide as the first control's on the right.
  QSize sizeHint() const override;
  // The strip may be narrower than its controls can shrink to: what lies beyond its end is
  // cut, as a fixed layout would be.
  QSize minimumSize() const override;
  void setGeometry(const QRect& Rect) override;

 private:
  struct TControl {
    QLayoutItem* Item;
    QRect Drawn;
    TKind Kind;
  };
  // The width a control needs with its caption at Pixels.
  int Needed(const TControl& Control, int Pixels) const;
  // The controls' lefts in a strip Width wide with captions at Pixels, and whether they
  // all fit.
  bool Arrange(int Width, int Pixels, std::vector<int>& Lefts, std::vector<int>& Widths) const;
  int StripPixels() const;

  std::vector<TControl> FControls;
  int FCaption_Pixels = 0;
};

}  // namespace portico::gui
