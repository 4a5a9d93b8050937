/*
 * Keeps a log's lines as UTF-8 in FLines and draws and edits them through two positions, FCaret
 * and FAnchor; the text between the two is the selection. Mouse and navigation keys end in
 * MoveCaret, which clamps the target, while typing and deleting rewrite whole lines through
 * SetLine. The vertical scroll bar counts lines and the horizontal one pixels, and painting and
 * hit-testing both work from these values and the measured character size. After a change of text,
 * font or size the scroll ranges must be brought up to date before the view is scrolled to the
 * caret or the end.
 */
#include "app/gui/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace portico::gui {
namespace {

constexpr int Margin = 4;

// Characters in UTF-8 text (for the width of a line): the bytes that start one.
qsizetype CharacterCount(std::string_view Utf8) {
  // Continuation bytes have the form 10xxxxxx and are passed over: "é" is C3 A9, where C3 counts
  // and A9 does not, giving 1.
  qsizetype Count = 0;
  for (const char C : Utf8) Count += (static_cast<unsigned char>(C) & 0xC0) != 0x80;
  return Count;
}

QString FromUtf8(std::string_view Utf8) {
  return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
}

}  // namespace

TLogView::TLogView(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  MeasureFont();
  UpdateScrollBars();
}

// Columns become pixels by multiplying with the width of "M", which presumes a fixed-pitch font.
// Height and width are at least 1 because other methods divide by them.
void TLogView::MeasureFont() {
  const QFontMetrics Metrics(font());
  FLine_Height = std::max(1, Metrics.lineSpacing());
  FChar_Width = std::max(1, Metrics.horizontalAdvance(QLatin1Char('M')));
  FAscent = Metrics.ascent();
}

// Whole rows only: 100 px at 16 px a line gives 6. At least 1, so that a page key still moves in a
// very low viewport.
int TLogView::VisibleRows() const { return std::max(1, viewport()->height() / FLine_Height); }

// When all lines fit, value and maximum are both 0, which counts as the end. Callers ask before
// they change the range, since a larger maximum would make the answer false.
bool TLogView::AtEnd() const {
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void TLogView::UpdateScrollBars() {
  const auto Rows = static_cast<std::size_t>(VisibleRows());
  const std::size_t Count = FLines.Count();
  // The first line shown when scrolled fully down: 100 lines with 30 rows give 70. The comparison
  // comes first because the unsigned difference would wrap when there are fewer lines than rows.
  const int Last_Top =
      static_cast<int>(std::min<std::size_t>(Count > Rows ? Count - Rows : 0, INT32_MAX));
  verticalScrollBar()->setRange(0, Last_Top);
  verticalScrollBar()->setPageStep(static_cast<int>(Rows));
  verticalScrollBar()->setSingleStep(1);
  // One column more than the longest line leaves room for the caret behind it. With 100 columns of
  // 8 px the content is 101 * 8 + 8 = 816 px, so a 600 px viewport hides 216.
  const qint64 Content = static_cast<qint64>(FMax_Columns + 1) * FChar_Width + qint64{2} * Margin;
  const qint64 Hidden = std::max<qint64>(0, Content - viewport()->width());
  horizontalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(Hidden, INT32_MAX)));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(FChar_Width);
}

// The maximum only grows until clear() resets it; shortening the longest line keeps the range,
// which saves measuring all lines again.
void TLogView::NoteWidth(qsizetype Columns) { FMax_Columns = std::max(FMax_Columns, Columns); }

void TLogView::AppendText(std::string_view Utf8) {
  const bool Follow = AtEnd();
  std::size_t Start = 0;
  // Each pass appends the piece up to the next break, and the last pass what remains, even if
  // empty: "a\nb" gives two lines, and "a\n" gives "a" and an empty line.
  for (;;) {
    const void* Found = std::memchr(Utf8.data() + Start, '\n', Utf8.size() - Start);
    const std::size_t End =
        Found ? static_cast<std::size_t>(static_cast<const char*>(Found) - Utf8.data())
              : Utf8.size();
    const std::string_view Piece = Utf8.substr(Start, End - Start);
    FLines.Append(Piece);
    NoteWidth(CharacterCount(Piece));
    if (!Found) break;
    Start = End + 1;
  }
  UpdateScrollBars();
  if (Follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

void TLogView::clear() {
  FLines.Clear();
  // The old positions would point into lines that are gone.
  FCaret = FAnchor = {};
  FMax_Columns = 0;
  UpdateScrollBars();
  viewport()->update();
}

// Decodes the stored bytes into a new string on each call. Columns in TPos index this string, not
// the bytes.
QString TLogView::Line(std::size_t Index) const { return FromUtf8(FLines[Index]); }

QString TLogView::toPlainText() const {
  QString Text;
  for (std::size_t i = 0; i < FLines.Count(); ++i) {
    if (i > 0) Text += u'\n';
    Text += Line(i);
  }
  return Text;
}

void TLogView::setPlainText(const QString& Text) {
  clear();
  const QByteArray Utf8 = Text.toUtf8();
  AppendText(std::string_view(Utf8.constData(), static_cast<std::size_t>(Utf8.size())));
}

QString TLogView::SelectedText() const {
  if (!HasSelection()) return {};
  const auto [From, To] = std::minmax(FAnchor, FCaret);
  if (From.Line == To.Line) return Line(From.Line).mid(From.Column, To.Column - From.Column);
  QString Text = Line(From.Line).mid(From.Column);
  for (std::size_t i = From.Line + 1; i < To.Line; ++i) Text += u'\n' + Line(i);
  Text += u'\n' + Line(To.Line).left(To.Column);
  return Text;
}

// Sets both ends directly instead of through MoveCaret, so the view stays where it is scrolled.
void TLogView::selectAll() {
  if (FLines.Empty()) return;
  FAnchor = {};
  FCaret = {FLines.Count() - 1, Line(FLines.Count() - 1).size()};
  viewport()->update();
}

void TLogView::copy() const {
  if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

void TLogView::paste() { InsertText(QApplication::clipboard()->text()); }

// The line is limited first because the column's limit is that line's length. Moving up or down
// from a long line to a shorter one therefore lands at the shorter line's end.
TLogView::TPos TLogView::Clamped(TPos Pos) const {
  if (FLines.Empty()) return {};
  Pos.Line = std::min(Pos.Line, FLines.Count() - 1);
  Pos.Column = std::clamp<qsizetype>(Pos.Column, 0, Line(Pos.Line).size());
  return Pos;
}

TLogView::TPos TLogView::PosAt(const QPoint& Point) const {
  const int Row = std::max(0, Point.y()) / FLine_Height;
  const auto Top = static_cast<std::size_t>(verticalScrollBar()->value());
  const int X = Point.x() - Margin + horizontalScrollBar()->value();
  // Adding half a character picks the nearer gap between characters: at 8 px, X = 11 gives column
  // 1 and X = 12 gives column 2.
  const qsizetype Column = std::max(0, (X + FChar_Width / 2) / FChar_Width);
  return Clamped({Top + static_cast<std::size_t>(Row), Column});
}

// Without Extend the anchor joins the caret, which ends the selection; with it the anchor stays
// and the selection stretches.
void TLogView::MoveCaret(TPos To, bool Extend) {
  FCaret = Clamped(To);
  if (!Extend) FAnchor = FCaret;
  EnsureCaretVisible();
  viewport()->update();
}

void TLogView::EnsureCaretVisible() {
  QScrollBar* Vertical = verticalScrollBar();
  const auto Top = static_cast<std::size_t>(Vertical->value());
  const auto Rows = static_cast<std::size_t>(VisibleRows());
  if (FCaret.Line < Top) Vertical->setValue(static_cast<int>(FCaret.Line));
  if (FCaret.Line >= Top + Rows) Vertical->setValue(static_cast<int>(FCaret.Line - Rows + 1));
  QScrollBar* Horizontal = horizontalScrollBar();
  const int X = static_cast<int>(FCaret.Column) * FChar_Width;
  if (X < Horizontal->value()) Horizontal->setValue(X);
  // Holding back one character width agrees with the spare column in UpdateScrollBars: in a 600 px
  // viewport at 8 px, column 100 needs 800 - 584 = 216, exactly the end of that range.
  const int Width = viewport()->width() - 2 * Margin - FChar_Width;
  if (X > Horizontal->value() + Width) Horizontal->setValue(X - Width);
}

// Text must hold no line break, since one entry of FLines is one line. The scroll bars are left to
// the caller.
void TLogView::SetLine(std::size_t Index, const QString& Text) {
  const QByteArray Utf8 = Text.toUtf8();
  FLines.Replace(Index, std::string_view(Utf8.constData(), static_cast<std::size_t>(Utf8.size())));
  NoteWidth(Text.size());
}

void TLogView::RemoveRange(TPos From, TPos To) {
  const QString Joined = Line(From.Line).left(From.Column) + Line(To.Line).mid(To.Column);
  SetLine(From.Line, Joined);
  if (To.Line > From.Line) FLines.Erase(From.Line + 1, To.Line - From.Line);
  FCaret = FAnchor = From;
}

void TLogView::RemoveSelection() {
  if (!HasSelection()) return;
  // From and To refer to FAnchor and FCaret themselves; RemoveRange takes copies, so it can
  // overwrite both members without disturbing its own arguments.
  const auto [From, To] = std::minmax(FAnchor, FCaret);
  RemoveRange(From, To);
}

void TLogView::InsertText(const QString& Typed) {
  QString Text = Typed;
  // "\r\n" goes first; otherwise its "\r" would become a second break.
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  // Tested before the selection is removed, so pasting an empty clipboard deletes nothing.
  if (Text.isEmpty()) return;
  RemoveSelection();
  // An empty log has no line to edit, so it gets one first.
  if (FLines.Empty()) FLines.Append({});
  const QString Current = Line(FCaret.Line);
  const QString Before = Current.left(FCaret.Column);
  const QString After = Current.mid(FCaret.Column);
  const QStringList Parts = Text.split(u'\n');
  if (Parts.size() == 1) {
    SetLine(FCaret.Line, Before + Parts[0] + After);
    FCaret.Column += Parts[0].size();
  } else {
    // Text with breaks splits the caret's line: "x\ny" typed between "a" and "b" gives "ax" and
    // "yb". The caret ends before the old tail, here at column 1 of the second line.
    SetLine(FCaret.Line, Before + Parts[0]);
    for (qsizetype i = 1; i < Parts.size(); ++i) {
      const QString Part = i + 1 == Parts.size() ? Parts[i] + After : Parts[i];
      const QByteArray Utf8 = Part.toUtf8();
      FLines.Insert(FCaret.Line + static_cast<std::size_t>(i),
                    std::string_view(Utf8.constData(), static_cast<std::size_t>(Utf8.size())));
      NoteWidth(Part.size());
    }
    FCaret = {FCaret.Line + static_cast<std::size_t>(Parts.size() - 1), Parts.back().size()};
  }
  FAnchor = FCaret;
  // The range must grow first, because a scroll bar refuses values beyond its maximum.
  UpdateScrollBars();
  EnsureCaretVisible();
  viewport()->update();
}

// Where a navigation key takes the caret; none for any other key.
std::optional<TLogView::TPos> TLogView::NavigationTarget(int Key, bool Control) const {
  const auto Rows = static_cast<std::size_t>(VisibleRows());
  const std::size_t Last = FLines.Empty() ? 0 : FLines.Count() - 1;
  const qsizetype Length = FLines.Empty() ? 0 : Line(FCaret.Line).size();
  // The targets for Up, Down and the page keys keep the column even if the new line is shorter;
  // MoveCaret clamps it.
  TPos To = FCaret;
  switch (Key) {
    case Qt::Key_Left:
      if (To.Column > 0) return TPos{To.Line, To.Column - 1};
      if (To.Line > 0) return TPos{To.Line - 1, Line(To.Line - 1).size()};
      return To;
    case Qt::Key_Right:
      if (To.Column < Length) return TPos{To.Line, To.Column + 1};
      if (To.Line < Last) return TPos{To.Line + 1, 0};
      return To;
    case Qt::Key_Up:
      return TPos{To.Line > 0 ? To.Line - 1 : 0, To.Column};
    case Qt::Key_Down:
      return TPos{std::min(Last, To.Line + 1), To.Column};
    case Qt::Key_PageUp:
      return TPos{To.Line > Rows ? To.Line - Rows : 0, To.Column};
    case Qt::Key_PageDown:
      return TPos{std::min(Last, To.Line + Rows), To.Column};
    case Qt::Key_Home:
      return Control ? TPos{} : TPos{To.Line, 0};
    case Qt::Key_End:
      // With Control the column is simply far too large, and Clamped cuts it to the last line's
      // length.
      return Control ? TPos{Last, qsizetype{1} << 40} : TPos{To.Line, Length};
    default:
      return std::nullopt;
  }
}

// Backspace and Delete: the selection goes, or else the character (or line break) before
// or after the caret.
void TLogView::DeleteAtCaret(bool Forward) {
  // Without a selection the anchor is moved one step away, so that RemoveSelection handles both
  // cases. At the start or end of the text no branch applies, the ends stay equal and nothing is
  // removed.
  if (!HasSelection() && !FLines.Empty()) {
    const std::size_t Last = FLines.Count() - 1;
    const qsizetype Length = Line(FCaret.Line).size();
    if (!Forward && FCaret.Column > 0) {
      FAnchor = {FCaret.Line, FCaret.Column - 1};
    } else if (!Forward && FCaret.Line > 0) {
      FAnchor = {FCaret.Line - 1, Line(FCaret.Line - 1).size()};
    } else if (Forward && FCaret.Column < Length) {
      FAnchor = {FCaret.Line, FCaret.Column + 1};
    } else if (Forward && FCaret.Line < Last) {
      FAnchor = {FCaret.Line + 1, 0};
    }
  }
  RemoveSelection();
  UpdateScrollBars();
  EnsureCaretVisible();
  viewport()->update();
}

void TLogView::keyPressEvent(QKeyEvent* Event) {
  const bool Control = Event->modifiers() & Qt::ControlModifier;
  if (Event->matches(QKeySequence::SelectAll)) return selectAll();
  if (Event->matches(QKeySequence::Copy)) return copy();
  if (Event->matches(QKeySequence::Paste)) return paste();
  if (Event->matches(QKeySequence::Cut)) {
    if (!HasSelection()) return;
    copy();
    return DeleteAtCaret(false);  // with a selection: the selection goes
  }
  if (const auto To = NavigationTarget(Event->key(), Control))
    return MoveCaret(*To, Event->modifiers() & Qt::ShiftModifier);
  switch (Event->key()) {
    case Qt::Key_Backspace:
      return DeleteAtCaret(false);
    case Qt::Key_Delete:
      return DeleteAtCaret(true);
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return InsertText(QStringLiteral("\n"));
    default:
      break;
  }
  const QString Text = Event->text();
  // The empty test is needed because all_of is true for no characters. A lone tab, and text with
  // other control characters, goes to the base class.
  const bool Printable =
      !Text.isEmpty() && Text != QStringLiteral("\t") &&
      std::all_of(Text.begin(), Text.end(), [](QChar C) { return C.isPrint() || C.isSpace(); });
  if (Printable && !Control) return InsertText(Text);
  QAbstractScrollArea::keyPressEvent(Event);
}

void TLogView::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(Event);
  MoveCaret(PosAt(Event->position().toPoint()), Event->modifiers() & Qt::ShiftModifier);
}

void TLogView::mouseMoveEvent(QMouseEvent* Event) {
  // Extends in every case, so the anchor stays where the press put it.
  if (Event->buttons() & Qt::LeftButton) MoveCaret(PosAt(Event->position().toPoint()), true);
}

void TLogView::contextMenuEvent(QContextMenuEvent* Event) {
  QMenu Menu(this);
  QAction* Copy = Menu.addAction(QStringLiteral("Copy"), this, [this] { copy(); });
  Copy->setEnabled(HasSelection());
  Menu.addAction(QStringLiteral("Paste"), this, [this] { paste(); });
  Menu.addSeparator();
  Menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
  Menu.exec(Event->globalPos());
}

void TLogView::focusInEvent(QFocusEvent* Event) {
  FCaret_Shown = true;
  viewport()->update();
  QAbstractScrollArea::focusInEvent(Event);
}

void TLogView::focusOutEvent(QFocusEvent* Event) {
  FCaret_Shown = false;
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(Event);
}

void TLogView::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::FontChange) {
    MeasureFont();
    UpdateScrollBars();
  }
  QAbstractScrollArea::changeEvent(Event);
}

void TLogView::resizeEvent(QResizeEvent* Event) {
  // Read before the new range is set: a lower viewport raises the maximum, and a view that was at
  // the end would no longer seem so.
  const bool Follow = AtEnd();
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
  if (Follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TLogView::paintEvent(QPaintEvent* Event) {
  QPainter Painter(viewport());
  const QPalette& Colours = palette();
  Painter.fillRect(Event->rect(), Colours.base());
  Painter.setFont(font());
  const auto Top = static_cast<std::size_t>(verticalScrollBar()->value());
  const int Scrolled = horizontalScrollBar()->value();
  const int Left = Margin - Scrolled;
  // Only the columns on screen are drawn, so a very long line costs no more than a short one.
  const qsizetype First_Column = std::max(0, Scrolled - Margin) / FChar_Width;
  // Two more than fit whole, for characters cut at either edge. Scrolled by 103 px at 8 px, the
  // first column is 99 / 8 = 12 and is drawn from x = -3.
  const qsizetype Columns = viewport()->width() / FChar_Width + 2;
  const auto [From, To] = std::minmax(FAnchor, FCaret);
  // One row beyond the whole ones, for the line cut off at the bottom.
  for (int Row = 0; Row <= VisibleRows(); ++Row) {
    const std::size_t Index = Top + static_cast<std::size_t>(Row);
    if (Index >= FLines.Count()) break;
    const QString Text = Line(Index);
    const int Y = Row * FLine_Height;
    const QString Shown = Text.mid(First_Column, Columns);
    const int X = Left + static_cast<int>(First_Column) * FChar_Width;
    Painter.setPen(Colours.color(QPalette::Text));
    Painter.drawText(X, Y + FAscent, Shown);
    if (HasSelection() && Index >= From.Line && Index <= To.Line) {
      const qsizetype Begin = Index == From.Line ? From.Column : 0;
      const qsizetype End = Index == To.Line ? To.Column : Text.size() + 1;  // the line break
      const QRect Selected(Left + static_cast<int>(Begin) * FChar_Width, Y,
                           static_cast<int>(End - Begin) * FChar_Width, FLine_Height);
      Painter.fillRect(Selected, Colours.highlight());
      // The visible text is drawn a second time in the highlight colour, clipped to the selection,
      // so the characters around it keep theirs. Restoring removes the clip before the caret and
      // the next rows.
      Painter.save();
      Painter.setClipRect(Selected);
      Painter.setPen(Colours.color(QPalette::HighlightedText));
      Painter.drawText(X, Y + FAscent, Shown);
      Painter.restore();
    }
    if (FCaret_Shown && Index == FCaret.Line)
      Painter.fillRect(Left + static_cast<int>(FCaret.Column) * FChar_Width, Y, 1, FLine_Height,
                       Colours.text());
  }
}

}  // namespace portico::gui
