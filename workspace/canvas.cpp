#include "workspace/canvas.h"

#include <QMouseEvent>
#include <QPainter>

namespace orv {

CanvasWidget::CanvasWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void CanvasWidget::delete_all_items() {
    items_.clear();
    update();
}

void CanvasWidget::create_image(int x, int y, const QImage& image) {
    items_.push_back(Item{Item::Kind::Image, QPoint(x, y), image, {}, {}, {}});
    update();
}

void CanvasWidget::create_text(int x, int y, const QString& text, const QColor& colour, const QFont& font) {
    items_.push_back(Item{Item::Kind::Text, QPoint(x, y), {}, text, colour, font});
    update();
}

void CanvasWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    for (const Item& item : items_) {
        if (item.kind == Item::Kind::Image) {
            painter.drawImage(item.position, item.image);
            continue;
        }
        painter.setPen(item.colour);
        painter.setFont(item.font);
        const QFontMetrics metrics(item.font);
        QRect box = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignCenter, item.text);
        box.moveCenter(item.position);
        painter.drawText(box, Qt::AlignCenter, item.text);
    }
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (on_resize) on_resize();
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_press) on_press(event->position().toPoint());
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && on_drag) on_drag(event->position().toPoint());
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_release) on_release(event->position().toPoint());
}

}  // namespace orv
