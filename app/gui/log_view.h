// The window's log control: a plain-text view of the log's lines that draws only the lines
// on screen, so that it holds millions of lines and takes more at the same cost however
// long it already is. The operator can scroll, select and copy, and also type into it
// (insert, delete, break and join lines, paste), as into a text field. It follows the end
// while the view is at the end.
#pragma once

#include "app/gui/log_lines.h"

#include <QAbstractScrollArea>
#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

namespace portico::gui {

class TLogView final : public QAbstractScrollArea {
 public:
  explicit TLogView(QWidget* Parent = nullptr);

  // Appends Utf8 at the end as lines: a line break ("\n") in it starts a new line.
  void AppendText(std::string_view Utf8);
  // Empties the log.
  void clear();
  // The whole text, lines joined by "\n"; setPlainText replaces it.
  QString toPlainText() const;
  void setPlainText(const QString& Text);

  std::size_t LineCount() const { return FLines.Count(); }
  QString Line(std::size_t Index) const;
  // The selected text, lines joined by "\n"; empty when nothing is selected.
  QString SelectedText() const;
  void selectAll();
  void copy() const;
  void paste();
  // Memory of the text, for the measurements.
  std::size_t TextBytes() const { return FLines.TextBytes(); }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  // A place between two characters: a line and a column in UTF-16 units.
  struct TPos {
    std::size_t Line = 0;
    qsizetype Column = 0;
    friend bool operator==(const TPos&, const TPos&) = default;
    friend bool operator<(const TPos& A, const TPos& B) {
      return A.Line != B.Line ? A.Line < B.Line : A.Column < B.Column;
    }
  };

  void MeasureFont();
  void UpdateScrollBars();
  int VisibleRows() const;
  bool AtEnd() const;
  TPos PosAt(const QPoint& Point) const;
  TPos Clamped(TPos Pos) const;
  void MoveCaret(TPos To, bool Extend);
  std::optional<TPos> NavigationTarget(int Key, bool Control) const;
  void DeleteAtCaret(bool Forward);
  void EnsureCaretVisible();
  bool HasSelection() const { return FAnchor != FCaret; }
  void InsertText(const QString& Text);
  void RemoveSelection();
  void RemoveRange(TPos From, TPos To);
  void SetLine(std::size_t Index, const QString& Text);
  void NoteWidth(qsizetype Columns);

  TLogLines FLines;
  TPos FCaret;
  TPos FAnchor;  // the other end of the selection; equal to FCaret when none
  qsizetype FMax_Columns = 0;
  int FLine_Height = 1;
  int FChar_Width = 1;
  int FAscent = 0;
  bool FCaret_Shown = false;
};

}  // namespace portico::gui
