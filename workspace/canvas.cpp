#include "workspace/canvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <mutex>

namespace orv {
namespace {

// A picture to assistive technologies (Qt would call a plain widget a client area, which screen
// readers announce as a "filler"), described by what is written on it.
class CanvasAccessible final : public QAccessibleWidget {
public:
    explicit CanvasAccessible(CanvasWidget* canvas) : QAccessibleWidget(canvas, QAccessible::Graphic) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Description) return QAccessibleWidget::text(kind);
        QStringList written;
        for (const CanvasWidget::Item& item : static_cast<const CanvasWidget*>(widget())->items())
            if (item.kind == CanvasWidget::Item::Kind::Text) written << item.text;
        return written.isEmpty() ? widget()->accessibleDescription() : written.join(QLatin1Char(' '));
    }
};

QAccessibleInterface* canvas_accessible(const QString&, QObject* object) {
    if (auto* canvas = dynamic_cast<CanvasWidget*>(object)) return new CanvasAccessible(canvas);
    return nullptr;
}

}  // namespace

CanvasWidget::CanvasWidget(QWidget* parent) : QWidget(parent) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(canvas_accessible); });
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
}

double CanvasWidget::device_scale() const { return devicePixelRatioF(); }

QSize CanvasWidget::pixel_size() const {
    const double scale = device_scale();
    return QSize(qRound(width() * scale), qRound(height() * scale));
}

void CanvasWidget::delete_all_items() {
    items_.clear();
    update();
}

void CanvasWidget::create_image(int x, int y, const QImage& image) {
    items_scale_ = device_scale();
    items_.push_back(Item{Item::Kind::Image, QPoint(x, y), image, {}, {}, {}});
    update();
}

void CanvasWidget::create_text(int x, int y, const QString& text, const QColor& colour, const QFont& font) {
    items_scale_ = device_scale();
    items_.push_back(Item{Item::Kind::Text, QPoint(x, y), {}, text, colour, font});
    update();
}

void CanvasWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The scale of what is painted on: the screen's, or that of a picture the canvas is grabbed into.
    const double scale = painter.deviceTransform().m11();
    // Moved to a screen of another scale: the logical size, and so no resize, tells; the items
    // are drawn as they are until the render they ask for replaces them.
    if (!items_.empty() && scale != items_scale_ && on_resize) on_resize();
    for (const Item& item : items_) {
        if (item.kind == Item::Kind::Image) {
            // Undoing the display's scale leaves a pure translation: the image is copied pixel for
            // pixel, neither enlarged nor smoothed.
            painter.save();
            painter.scale(1.0 / scale, 1.0 / scale);
            painter.drawImage(item.position, item.image);
            painter.restore();
            continue;
        }
        painter.setPen(item.colour);
        painter.setFont(item.font);
        const QFontMetrics metrics(item.font);
        QRect box = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignCenter, item.text);
        box.moveCenter(QPointF(item.position.x() / scale, item.position.y() / scale).toPoint());
        painter.drawText(box, Qt::AlignCenter, item.text);
    }
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (on_resize) on_resize();
}

QPoint CanvasWidget::screen_point(const QMouseEvent* event) const {
    return (event->position() * device_scale()).toPoint();
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_press) on_press(screen_point(event));
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && on_drag) on_drag(screen_point(event));
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_release) on_release(screen_point(event));
}

void CanvasWidget::keyPressEvent(QKeyEvent* event) {
    QPoint direction;
    switch (event->key()) {
    case Qt::Key_Left: direction = {-1, 0}; break;
    case Qt::Key_Right: direction = {1, 0}; break;
    case Qt::Key_Up: direction = {0, -1}; break;
    case Qt::Key_Down: direction = {0, 1}; break;
    default: break;
    }
    const Qt::KeyboardModifiers others = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (!direction.isNull() && others == Qt::NoModifier && on_arrow_key &&
        on_arrow_key(direction, event->modifiers().testFlag(Qt::ShiftModifier))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace orv
