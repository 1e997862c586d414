// The preview's drawing surface: a plain widget holding at most a few items (an image placed at
// a point, texts centred on a point), repainted from them. Mouse and size events are handed to
// callbacks so the panel's operations stay free of Qt event types. Interface thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace orv {

class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(QWidget* parent = nullptr);

    void delete_all_items();
    // Shows image with its top-left corner at (x, y). The canvas keeps a reference to it.
    void create_image(int x, int y, const QImage& image);
    // Draws text centred on (x, y).
    void create_text(int x, int y, const QString& text, const QColor& colour, const QFont& font);

    // What is on the canvas now, for the program's own checks and for tests.
    struct Item {
        enum class Kind { Image, Text } kind;
        QPoint position;
        QImage image;
        QString text;
        QColor colour;
        QFont font;
    };
    const std::vector<Item>& items() const { return items_; }

    std::function<void()> on_resize;
    std::function<void(QPoint)> on_press;    // left button pressed
    std::function<void(QPoint)> on_drag;     // pointer moved with the left button held
    std::function<void(QPoint)> on_release;  // left button released

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<Item> items_;
};

}  // namespace orv
