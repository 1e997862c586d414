/*
 * Places widgets in QGridLayout cells with outer margins of their own, using a layout item that
 * holds those margins. grid() wraps the widget in that item and adds it aligned by its sticky
 * sides. grid_margins() finds the item again by scanning the layout. The item adds its margins to
 * every size it reports and takes them off the rectangle it passes to the widget, so the cell
 * keeps room for the margins while the widget fills only the inner rectangle.
 */
#include "workspace/layout_grid.h"

#include <QGridLayout>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace orv {
namespace {

// A layout item that keeps an outer margin around its widget.
class PaddedWidgetItem final : public QWidgetItem {
public:
    PaddedWidgetItem(QWidget* widget, const QMargins& margins) : QWidgetItem(widget), margins_(margins) {}

    const QMargins& margins() const { return margins_; }

    QSize sizeHint() const override { return grow(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return grow(QWidgetItem::minimumSize()); }
    // Sums in qint64 and clamps to QLAYOUTSIZE_MAX, because an unbounded widget's maximum plus the
    // margins would overflow int.
    QSize maximumSize() const override {
        if (isEmpty()) return QSize(0, 0);
        const QSize inner = QWidgetItem::maximumSize();
        return QSize(std::min<qint64>(qint64(inner.width()) + horizontal(), QLAYOUTSIZE_MAX),
                     std::min<qint64>(qint64(inner.height()) + vertical(), QLAYOUTSIZE_MAX));
    }
    int heightForWidth(int width) const override {
        // Asks the widget at the width left after the horizontal margins. Example: width 100 with
        // margins 8 and 8 asks at 84; an answer of 40 with margins 4 and 4 gives 48. A negative
        // answer means no height-for-width and is passed through unchanged.
        const int inner = QWidgetItem::heightForWidth(std::max(0, width - horizontal()));
        return inner < 0 ? inner : inner + vertical();
    }
    void setGeometry(const QRect& rect) override { QWidgetItem::setGeometry(rect.marginsRemoved(margins_)); }
    // Adds the margins back, so the layout reads the rectangle it assigned.
    QRect geometry() const override { return QWidgetItem::geometry().marginsAdded(margins_); }

private:
    int horizontal() const { return margins_.left() + margins_.right(); }
    int vertical() const { return margins_.top() + margins_.bottom(); }
    // A hidden widget makes the item empty, so it reports 0x0 and gives up its cell.
    QSize grow(const QSize& size) const {
        return isEmpty() ? QSize(0, 0) : QSize(size.width() + horizontal(), size.height() + vertical());
    }

    QMargins margins_;
};

}  // namespace

// On each axis, one named side aligns to that side. Both sides set no flag, which lets the item
// fill that axis. Neither side centres it. Example: "nsw" gives only AlignLeft, so the widget
// fills the height and hugs the left.
Qt::Alignment sticky_alignment(const QString& sticky) {
    const bool n = sticky.contains('n'), s = sticky.contains('s');
    const bool e = sticky.contains('e'), w = sticky.contains('w');
    Qt::Alignment alignment;
    if (n && !s) alignment |= Qt::AlignTop;
    if (s && !n) alignment |= Qt::AlignBottom;
    if (!n && !s) alignment |= Qt::AlignVCenter;
    if (w && !e) alignment |= Qt::AlignLeft;
    if (e && !w) alignment |= Qt::AlignRight;
    if (!e && !w) alignment |= Qt::AlignHCenter;
    return alignment;
}

void grid(QGridLayout* layout, QWidget* widget, int row, int column, const QMargins& margins, const QString& sticky,
          int row_span, int column_span) {
    QWidget* owner = layout->parentWidget();
    if (widget->parentWidget() != owner) widget->setParent(owner);
    auto* item = new PaddedWidgetItem(widget, margins);
    item->setAlignment(sticky_alignment(sticky));
    layout->addItem(item, row, column, row_span, column_span, sticky_alignment(sticky));
    // A widget added to a window that is already showing appears with it, as the layout's own
    // addWidget would arrange.
    if (owner && owner->isVisible() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) widget->show();
}

// Only items made by grid() pass the dynamic_cast. A widget not found yields zero margins.
QMargins grid_margins(QGridLayout* layout, QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i)
        if (auto* item = dynamic_cast<PaddedWidgetItem*>(layout->itemAt(i)); item && item->widget() == widget)
            return item->margins();
    return {};
}

}  // namespace orv
