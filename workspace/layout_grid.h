// Grid placement with outer margins and sticky sides, the way the main window's layout tables
// describe every control: a widget sits in a cell of a QGridLayout with a margin of its own on
// each side, and clings to the cell sides named by sticky ("n", "s", "e", "w" in any
// combination; "" centres it at its preferred size). A hidden widget gives up its cell. Interface
// thread only.
#pragma once

#include <QMargins>
#include <QString>

class QGridLayout;
class QWidget;

namespace orv {

// Margins written the way the tables write them: horizontal (left, right), then vertical
// (top, bottom).
inline QMargins pad(int left, int right, int top, int bottom) { return QMargins(left, top, right, bottom); }
inline QMargins pad(int x, int y) { return QMargins(x, y, x, y); }

// The Qt alignment for a set of sticky sides; sides named on both ends of an axis fill that axis.
Qt::Alignment sticky_alignment(const QString& sticky);

// Places widget (whose parent must be the layout's widget) in row, column with the given outer
// margins and sticky sides.
void grid(QGridLayout* layout, QWidget* widget, int row, int column, const QMargins& margins,
          const QString& sticky, int row_span = 1, int column_span = 1);

// The margins the widget was placed with, or nothing when it was not placed by grid().
QMargins grid_margins(QGridLayout* layout, QWidget* widget);

}  // namespace orv
