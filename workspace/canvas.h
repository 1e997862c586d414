// The preview's drawing surface: a plain widget holding at most a few items (an image placed at
// a point, texts centred on a point), repainted from them. Mouse and size events are handed to
// callbacks so the panel's operations stay free of Qt event types. Interface thread only.
//
// The keyboard reaches the canvas with Tab (and a click); its arrow keys go to on_arrow_key.
// Assistive technologies see a picture named by the canvas' accessible name and described by the
// texts drawn on it, or, while it shows none, by its accessible description.
//
// The canvas works in screen pixels, not in the toolkit's logical pixels: on a display scaled by
// 1.5 a canvas laid out 800 wide is 1200 screen pixels wide, an image item covers one screen pixel
// per image pixel, and item positions and pointer positions are screen pixels from the canvas'
// top-left corner. Text is drawn at the display's scale, like every other text.
#pragma once

#include <QColor>
#include <QSize>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QKeyEvent;
class QMouseEvent;

namespace orv {

class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(QWidget* parent = nullptr);

    // Screen pixels per logical pixel of the display the canvas is on.
    double device_scale() const;
    // The canvas' size in screen pixels.
    QSize pixel_size() const;

    void delete_all_items();
    // Shows image, one screen pixel per image pixel, with its top-left corner at (x, y). The
    // canvas keeps a reference to it.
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

    // Called when the canvas' size in screen pixels changed: a resize, or a paint on a display of
    // another scale than the items were made for (the window moved to another screen).
    std::function<void()> on_resize;
    // Pointer positions in screen pixels.
    std::function<void(QPoint)> on_press;    // left button pressed
    std::function<void(QPoint)> on_drag;     // pointer moved with the left button held
    std::function<void(QPoint)> on_release;  // left button released
    // An arrow key without modifiers other than Shift: the direction (-1, 0 or 1 on each axis)
    // and whether Shift was held; returns whether the key did something (else it goes on to the
    // canvas' parents).
    std::function<bool(QPoint direction, bool large)> on_arrow_key;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint screen_point(const QMouseEvent* event) const;

    std::vector<Item> items_;
    double items_scale_ = 1.0;  // the display scale the items were made for
};

}  // namespace orv
